#pragma once

// The arguments of the events the stand-in runtime raises, as the test's script describes them. Tests only; never shipped.

#include <string>

#include "standin_objects.hpp"

namespace nuvro::standin {

using namespace webview2;
namespace json = boost::json;

class WebMessageArgs final : public Object<ICoreWebView2WebMessageReceivedEventArgs> {
 public:
  WebMessageArgs(std::wstring source, std::wstring message)
      : source_(std::move(source)), message_(std::move(message)) {}
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* source) override {
    *source = co_text(source_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* message) override {
    *message = co_text(message_);
    return S_OK;
  }

 private:
  std::wstring source_, message_;
};

class NewWindowArgs final : public Object<ICoreWebView2NewWindowRequestedEventArgs> {
 public:
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) override {
    handled_ = handled;
    return S_OK;
  }
  BOOL handled_ = FALSE;
};

// A download under way: in progress until it ends, which its StateChanged says
// (ICoreWebView2DownloadOperation's reference).
class DownloadOperation final : public Object<ICoreWebView2DownloadOperation> {
 public:
  HRESULT STDMETHODCALLTYPE add_StateChanged(ICoreWebView2StateChangedEventHandler* handler,
                                             EventRegistrationToken* token) override {
    if (!handler || !token) return E_POINTER;
    changed_ = ComPtr<ICoreWebView2StateChangedEventHandler>(handler);
    token->value = 1;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_State(COREWEBVIEW2_DOWNLOAD_STATE* state) override {
    *state = state_;
    return S_OK;
  }
  void end(COREWEBVIEW2_DOWNLOAD_STATE state) {
    state_ = state;
    record(json::object{{"event", "DownloadEnded"}, {"state", static_cast<int>(state)}});
    if (changed_) changed_->Invoke(this, nullptr);
  }

 private:
  COREWEBVIEW2_DOWNLOAD_STATE state_ = COREWEBVIEW2_DOWNLOAD_STATE_IN_PROGRESS;
  ComPtr<ICoreWebView2StateChangedEventHandler> changed_;
};

class DownloadArgs final : public Object<ICoreWebView2DownloadStartingEventArgs> {
 public:
  explicit DownloadArgs(std::wstring path) : path_(std::move(path)), operation_(make<DownloadOperation>()) {}
  HRESULT STDMETHODCALLTYPE get_DownloadOperation(ICoreWebView2DownloadOperation** operation) override {
    operation_->AddRef();
    *operation = operation_.Get();
    return S_OK;
  }
  ComPtr<DownloadOperation> operation() const { return operation_; }
  HRESULT STDMETHODCALLTYPE get_ResultFilePath(LPWSTR* path) override {
    *path = co_text(path_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_ResultFilePath(LPCWSTR path) override {
    path_ = path ? path : L"";
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) override {
    handled_ = handled;
    return S_OK;
  }
  std::wstring path_;
  BOOL handled_ = FALSE;

 private:
  ComPtr<DownloadOperation> operation_;
};

// A navigation's start; a redirect raises it again with the same id, redirected (Microsoft's
// CoreWebView2.NavigationStarting reference: "Redirects raise this event as well, and the
// navigation id is the same as the original one").
class NavigationStartingArgs final : public Object<ICoreWebView2NavigationStartingEventArgs> {
 public:
  NavigationStartingArgs(std::wstring uri, UINT64 id, bool redirected = false)
      : uri_(std::move(uri)), id_(id), redirected_(redirected) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override {
    *uri = co_text(uri_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_IsRedirected(BOOL* redirected) override {
    *redirected = redirected_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) override {
    cancel_ = cancel;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* id) override {
    *id = id_;
    return S_OK;
  }
  std::wstring uri_;
  UINT64 id_;
  BOOL redirected_;
  BOOL cancel_ = FALSE;
};

class ContentLoadingArgs final : public Object<ICoreWebView2ContentLoadingEventArgs> {};

// The completed-navigation arguments are never asked for anything by the program.
// A navigation's end: a failed one (`status` other than 0) ends with the runtime's error status.
class NavigationCompletedArgs final : public Object<ICoreWebView2NavigationCompletedEventArgs> {
 public:
  NavigationCompletedArgs(UINT64 id, int status) : id_(id), status_(status) {}
  HRESULT STDMETHODCALLTYPE get_IsSuccess(BOOL* success) override {
    *success = status_ < 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_WebErrorStatus(COREWEBVIEW2_WEB_ERROR_STATUS* status) override {
    *status = static_cast<COREWEBVIEW2_WEB_ERROR_STATUS>(status_ < 0 ? 0 : status_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* id) override {
    *id = id_;
    return S_OK;
  }

 private:
  UINT64 id_;
  int status_;  // -1: success
};

// A server certificate, as the script's "certificates" describes the one of an address.
class Certificate final : public Object<ICoreWebView2Certificate> {
 public:
  explicit Certificate(const json::object& described) : described_(described) {}
  HRESULT STDMETHODCALLTYPE get_Subject(LPWSTR* subject) override { return text("subject", "CN=app.nuvro.com", subject); }
  HRESULT STDMETHODCALLTYPE get_Issuer(LPWSTR* issuer) override { return text("issuer", "CN=Nuvro Test CA", issuer); }
  HRESULT STDMETHODCALLTYPE get_ValidFrom(double* seconds) override { return number("valid_from", seconds); }
  HRESULT STDMETHODCALLTYPE get_ValidTo(double* seconds) override { return number("valid_to", seconds); }

 private:
  HRESULT text(std::string_view key, std::string_view otherwise, LPWSTR* value) const {
    const json::value* given = described_.if_contains(key);
    *value = co_text(to_wide(given && given->is_string() ? std::string_view(given->as_string()) : otherwise));
    return S_OK;
  }
  HRESULT number(std::string_view key, double* value) const {
    const json::value* given = described_.if_contains(key);
    *value = given && given->is_number() ? given->to_number<double>() : 0;
    return S_OK;
  }
  json::object described_;
};

// What the runtime says of a server certificate it could not verify, after the navigation's
// NavigationCompleted (ICoreWebView2_14's reference: "WebView2 before raising
// ServerCertificateErrorDetected raises a NavigationCompleted event with IsSuccess as FALSE"); the
// action the program chose is kept, DEFAULT (the runtime's interstitial) unless it sets one.
class ServerCertificateErrorArgs final : public Object<ICoreWebView2ServerCertificateErrorDetectedEventArgs> {
 public:
  ServerCertificateErrorArgs(std::wstring uri, int status, ComPtr<Certificate> certificate)
      : uri_(std::move(uri)), status_(status), certificate_(std::move(certificate)) {}
  HRESULT STDMETHODCALLTYPE get_ErrorStatus(COREWEBVIEW2_WEB_ERROR_STATUS* status) override {
    *status = static_cast<COREWEBVIEW2_WEB_ERROR_STATUS>(status_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_RequestUri(LPWSTR* uri) override {
    *uri = co_text(uri_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ServerCertificate(ICoreWebView2Certificate** certificate) override {
    certificate_->AddRef();
    *certificate = certificate_.Get();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Action(COREWEBVIEW2_SERVER_CERTIFICATE_ERROR_ACTION action) override {
    action_ = action;
    return S_OK;
  }
  int action_ = COREWEBVIEW2_SERVER_CERTIFICATE_ERROR_ACTION_DEFAULT;

 private:
  std::wstring uri_;
  int status_;
  ComPtr<Certificate> certificate_;
};

// A process failure as the script's action describes it; with "reason" (and "exit_code",
// "description") it tells more, as runtimes from 92 on do, else only its kind.
class ProcessFailedArgs final : public Object<ICoreWebView2ProcessFailedEventArgs2, ICoreWebView2ProcessFailedEventArgs> {
 public:
  explicit ProcessFailedArgs(const json::object& action) : action_(action) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (!action_.contains("reason") && IsEqualIID(iid, ICoreWebView2ProcessFailedEventArgs2::iid)) {
      if (object) *object = nullptr;
      return E_NOINTERFACE;
    }
    return Object<ICoreWebView2ProcessFailedEventArgs2, ICoreWebView2ProcessFailedEventArgs>::QueryInterface(iid,
                                                                                                            object);
  }
  HRESULT STDMETHODCALLTYPE get_ProcessFailedKind(COREWEBVIEW2_PROCESS_FAILED_KIND* kind) override {
    *kind = static_cast<COREWEBVIEW2_PROCESS_FAILED_KIND>(number("kind"));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Reason(COREWEBVIEW2_PROCESS_FAILED_REASON* reason) override {
    *reason = static_cast<COREWEBVIEW2_PROCESS_FAILED_REASON>(number("reason"));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ExitCode(int* exit_code) override {
    *exit_code = number("exit_code");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ProcessDescription(LPWSTR* description) override {
    const json::value* text = action_.if_contains("description");
    *description = co_text(text && text->is_string() ? to_wide(text->as_string()) : std::wstring());
    return S_OK;
  }

 private:
  int number(std::string_view key) const {
    const json::value* value = action_.if_contains(key);
    return value && value->is_int64() ? static_cast<int>(value->as_int64()) : 0;
  }
  json::object action_;
};

}  // namespace nuvro::standin
