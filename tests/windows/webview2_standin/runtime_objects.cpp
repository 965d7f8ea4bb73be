#include "runtime_objects.hpp"

#include <shlwapi.h>

#include <atomic>
#include <map>
#include <string>
#include <vector>

#include "recorder.hpp"

namespace nuvro::standin {

using namespace webview2;
namespace json = boost::json;

namespace {

// A COM object answering for `Interface` and the interfaces it extends (`Also`).
template <class Interface, class... Also>
using Object = windows_platform::ComObject<Interface, Also...>;

template <class T, class... Arguments>
ComPtr<T> make(Arguments&&... arguments) {
  return windows_platform::adopt(new T(std::forward<Arguments>(arguments)...));
}

std::vector<std::uint8_t> read_all(IStream* stream) {
  std::vector<std::uint8_t> bytes;
  if (!stream) return bytes;
  LARGE_INTEGER start{};
  stream->Seek(start, STREAM_SEEK_SET, nullptr);
  std::uint8_t chunk[4096];
  ULONG read = 0;
  while (SUCCEEDED(stream->Read(chunk, sizeof chunk, &read)) && read > 0)
    bytes.insert(bytes.end(), chunk, chunk + read);
  return bytes;
}

std::string hex(const std::vector<std::uint8_t>& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string text;
  for (std::uint8_t byte : bytes) {
    text += digits[byte >> 4];
    text += digits[byte & 15];
  }
  return text;
}

json::object call(std::string_view name) { return json::object{{"call", name}}; }

void record_value(std::string_view name, const json::value& value) {
  json::object entry = call(name);
  entry["value"] = value;
  record(std::move(entry));
}

json::value color_json(COREWEBVIEW2_COLOR color) { return json::array{color.A, color.R, color.G, color.B}; }

// ---- Settings and profile -------------------------------------------------------------------

class Settings final : public Object<ICoreWebView2Settings9, ICoreWebView2Settings, ICoreWebView2Settings2,
                                     ICoreWebView2Settings3, ICoreWebView2Settings4, ICoreWebView2Settings5,
                                     ICoreWebView2Settings6, ICoreWebView2Settings7, ICoreWebView2Settings8> {
 public:
  HRESULT STDMETHODCALLTYPE put_IsScriptEnabled(BOOL value) override {
    return put("Settings.put_IsScriptEnabled", value);
  }
  HRESULT STDMETHODCALLTYPE put_IsStatusBarEnabled(BOOL value) override {
    return put("Settings.put_IsStatusBarEnabled", value);
  }
  HRESULT STDMETHODCALLTYPE put_AreDevToolsEnabled(BOOL value) override {
    return put("Settings.put_AreDevToolsEnabled", value);
  }
  HRESULT STDMETHODCALLTYPE put_AreDefaultContextMenusEnabled(BOOL value) override {
    return put("Settings.put_AreDefaultContextMenusEnabled", value);
  }
  HRESULT STDMETHODCALLTYPE put_IsZoomControlEnabled(BOOL value) override {
    return put("Settings.put_IsZoomControlEnabled", value);
  }
  HRESULT STDMETHODCALLTYPE put_UserAgent(LPCWSTR value) override {
    record_value("Settings2.put_UserAgent", text_or_null(value));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_AreBrowserAcceleratorKeysEnabled(BOOL value) override {
    return put("Settings3.put_AreBrowserAcceleratorKeysEnabled", value);
  }
  HRESULT STDMETHODCALLTYPE put_IsGeneralAutofillEnabled(BOOL value) override {
    return put("Settings4.put_IsGeneralAutofillEnabled", value);
  }
  HRESULT STDMETHODCALLTYPE put_IsPinchZoomEnabled(BOOL value) override {
    return put("Settings5.put_IsPinchZoomEnabled", value);
  }
  HRESULT STDMETHODCALLTYPE put_IsSwipeNavigationEnabled(BOOL value) override {
    return put("Settings6.put_IsSwipeNavigationEnabled", value);
  }
  HRESULT STDMETHODCALLTYPE put_IsNonClientRegionSupportEnabled(BOOL value) override {
    return put("Settings9.put_IsNonClientRegionSupportEnabled", value);
  }

 private:
  static HRESULT put(std::string_view name, BOOL value) {
    record_value(name, value != FALSE);
    return S_OK;
  }
};

class Profile final : public Object<ICoreWebView2Profile> {
 public:
  HRESULT STDMETHODCALLTYPE put_PreferredColorScheme(COREWEBVIEW2_PREFERRED_COLOR_SCHEME value) override {
    record_value("Profile.put_PreferredColorScheme", static_cast<int>(value));
    return S_OK;
  }
};

// ---- Requests, responses and event arguments ------------------------------------------------

class HeaderIterator final : public Object<ICoreWebView2HttpHeadersCollectionIterator> {
 public:
  explicit HeaderIterator(std::vector<std::pair<std::wstring, std::wstring>> headers) : headers_(std::move(headers)) {}
  HRESULT STDMETHODCALLTYPE GetCurrentHeader(LPWSTR* name, LPWSTR* value) override {
    if (at_ >= headers_.size()) return E_INVALIDARG;
    *name = co_text(headers_[at_].first);
    *value = co_text(headers_[at_].second);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_HasCurrentHeader(BOOL* has_current) override {
    *has_current = at_ < headers_.size();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE MoveNext(BOOL* has_next) override {
    if (at_ < headers_.size()) ++at_;
    *has_next = at_ < headers_.size();
    return S_OK;
  }

 private:
  std::vector<std::pair<std::wstring, std::wstring>> headers_;
  size_t at_ = 0;
};

class RequestHeaders final : public Object<ICoreWebView2HttpRequestHeaders> {
 public:
  explicit RequestHeaders(std::vector<std::pair<std::wstring, std::wstring>> headers) : headers_(std::move(headers)) {}
  HRESULT STDMETHODCALLTYPE GetIterator(ICoreWebView2HttpHeadersCollectionIterator** iterator) override {
    *iterator = new HeaderIterator(headers_);
    return S_OK;
  }

 private:
  std::vector<std::pair<std::wstring, std::wstring>> headers_;
};

class Request final : public Object<ICoreWebView2WebResourceRequest> {
 public:
  Request(std::wstring uri, std::wstring method, std::vector<std::pair<std::wstring, std::wstring>> headers,
          std::string body)
      : uri_(std::move(uri)), method_(std::move(method)), headers_(std::move(headers)), body_(std::move(body)) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override {
    *uri = co_text(uri_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Method(LPWSTR* method) override {
    *method = co_text(method_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Content(IStream** content) override {
    *content = body_.empty()
                   ? nullptr
                   : SHCreateMemStream(reinterpret_cast<const BYTE*>(body_.data()), static_cast<UINT>(body_.size()));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Headers(ICoreWebView2HttpRequestHeaders** headers) override {
    *headers = new RequestHeaders(headers_);
    return S_OK;
  }

 private:
  std::wstring uri_, method_;
  std::vector<std::pair<std::wstring, std::wstring>> headers_;
  std::string body_;
};

class Response final : public Object<ICoreWebView2WebResourceResponse> {
 public:
  Response(IStream* content, int status, LPCWSTR reason, LPCWSTR headers)
      : status_(status), reason_(reason ? reason : L""), headers_(headers ? headers : L"") {
    body_ = read_all(content);
  }
  json::object describe() const {
    return {{"status", status_},
            {"reason", to_utf8_lossy(reason_)},
            {"headers", to_utf8_lossy(headers_)},
            {"body_hex", hex(body_)}};
  }

 private:
  int status_;
  std::wstring reason_, headers_;
  std::vector<std::uint8_t> body_;
};

class Deferral final : public Object<ICoreWebView2Deferral> {
 public:
  explicit Deferral(std::function<void()> completed) : completed_(std::move(completed)) {}
  HRESULT STDMETHODCALLTYPE Complete() override {
    if (!completed_) return E_UNEXPECTED;  // completing twice is a fault of the caller
    std::exchange(completed_, nullptr)();
    return S_OK;
  }

 private:
  std::function<void()> completed_;
};

class WebResourceRequestedArgs final : public Object<ICoreWebView2WebResourceRequestedEventArgs> {
 public:
  WebResourceRequestedArgs(ComPtr<Request> request, std::function<void(WebResourceRequestedArgs&)> completed)
      : request_(std::move(request)), completed_(std::move(completed)) {}
  HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** request) override {
    request_->AddRef();
    *request = request_.Get();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* response) override {
    response_on_window_thread_ = GetCurrentThreadId() == creating_thread();
    response_ = ComPtr<ICoreWebView2WebResourceResponse>(response);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** deferral) override {
    deferred_ = true;
    ComPtr<WebResourceRequestedArgs> self = ComPtr<WebResourceRequestedArgs>(this);
    *deferral = new Deferral([self] { self->completed_(*self.Get()); });
    return S_OK;
  }

  bool deferred() const { return deferred_; }
  bool response_on_window_thread() const { return response_on_window_thread_; }
  json::value response() const {
    if (!response_) return nullptr;
    return static_cast<Response*>(response_.Get())->describe();
  }
  void complete_now() { completed_(*this); }

 private:
  ComPtr<Request> request_;
  std::function<void(WebResourceRequestedArgs&)> completed_;
  ComPtr<ICoreWebView2WebResourceResponse> response_;
  bool deferred_ = false;
  bool response_on_window_thread_ = false;
};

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

class DownloadArgs final : public Object<ICoreWebView2DownloadStartingEventArgs> {
 public:
  explicit DownloadArgs(std::wstring path) : path_(std::move(path)) {}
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
};

class NavigationStartingArgs final : public Object<ICoreWebView2NavigationStartingEventArgs> {
 public:
  explicit NavigationStartingArgs(std::wstring uri) : uri_(std::move(uri)) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override {
    *uri = co_text(uri_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) override {
    cancel_ = cancel;
    return S_OK;
  }
  std::wstring uri_;
  BOOL cancel_ = FALSE;
};

class ContentLoadingArgs final : public Object<ICoreWebView2ContentLoadingEventArgs> {};

// The completed-navigation arguments are never asked for anything by the program.
class NavigationCompletedArgs final : public Object<ICoreWebView2NavigationCompletedEventArgs> {};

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

// The environment of the web view now, which tells when the browser process ends.
void raise_browser_exited(int kind);

// An iframe of the page, or of another frame, named by the test's script: it records the scripts
// run in it and raises its document's events and messages, and its own iframes' creation where
// it stands for a runtime that tells of them (ICoreWebView2Frame7; `nested` false: an older one).
class Frame final : public Object<ICoreWebView2Frame7, ICoreWebView2Frame2, ICoreWebView2Frame> {
 public:
  Frame(std::string name, bool nested) : name_(std::move(name)), nested_(nested) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (!nested_ && IsEqualIID(iid, ICoreWebView2Frame7::iid)) {
      if (object) *object = nullptr;
      return E_NOINTERFACE;
    }
    return Object<ICoreWebView2Frame7, ICoreWebView2Frame2, ICoreWebView2Frame>::QueryInterface(iid, object);
  }
  HRESULT STDMETHODCALLTYPE add_FrameCreated(ICoreWebView2FrameChildFrameCreatedEventHandler* handler,
                                             EventRegistrationToken* token) override {
    record(json::object{{"call", "Frame.add_FrameCreated"}, {"frame", name_}});
    return keep(child_created_, handler, token);
  }
  HRESULT STDMETHODCALLTYPE add_Destroyed(ICoreWebView2FrameDestroyedEventHandler* handler,
                                          EventRegistrationToken* token) override {
    return keep(destroyed_, handler, token);
  }
  HRESULT STDMETHODCALLTYPE add_ContentLoading(ICoreWebView2FrameContentLoadingEventHandler* handler,
                                               EventRegistrationToken* token) override {
    return keep(content_loading_, handler, token);
  }
  HRESULT STDMETHODCALLTYPE add_WebMessageReceived(ICoreWebView2FrameWebMessageReceivedEventHandler* handler,
                                                   EventRegistrationToken* token) override {
    return keep(web_message_, handler, token);
  }
  HRESULT STDMETHODCALLTYPE ExecuteScript(LPCWSTR script,
                                          ICoreWebView2ExecuteScriptCompletedHandler* handler) override {
    record(json::object{{"call", "Frame.ExecuteScript"}, {"frame", name_}, {"value", text_or_null(script)}});
    if (handler) handler->Invoke(S_OK, L"null");
    return S_OK;
  }

  void new_document() {
    if (content_loading_) content_loading_->Invoke(this, make<ContentLoadingArgs>().Get());
  }
  void message(const std::wstring& source, const std::wstring& text) {
    if (web_message_) web_message_->Invoke(this, make<WebMessageArgs>(source, text).Get());
  }
  void destroy() {
    if (destroyed_) destroyed_->Invoke(this, nullptr);
  }
  // A frame of this frame's document: told of where the shell asked (true), else not.
  bool child_created(ICoreWebView2FrameCreatedEventArgs* args) {
    if (!child_created_) return false;
    child_created_->Invoke(this, args);
    return true;
  }

 private:
  template <class Handler>
  static HRESULT keep(ComPtr<Handler>& slot, Handler* handler, EventRegistrationToken* token) {
    if (!handler || !token) return E_POINTER;
    slot = ComPtr<Handler>(handler);
    token->value = 1;
    return S_OK;
  }

  std::string name_;
  bool nested_;
  ComPtr<ICoreWebView2FrameChildFrameCreatedEventHandler> child_created_;
  ComPtr<ICoreWebView2FrameDestroyedEventHandler> destroyed_;
  ComPtr<ICoreWebView2FrameContentLoadingEventHandler> content_loading_;
  ComPtr<ICoreWebView2FrameWebMessageReceivedEventHandler> web_message_;
};

class FrameCreatedArgs final : public Object<ICoreWebView2FrameCreatedEventArgs> {
 public:
  explicit FrameCreatedArgs(ComPtr<Frame> frame) : frame_(std::move(frame)) {}
  HRESULT STDMETHODCALLTYPE get_Frame(ICoreWebView2Frame** frame) override {
    frame_->AddRef();
    *frame = static_cast<ICoreWebView2Frame7*>(frame_.Get());
    return S_OK;
  }

 private:
  ComPtr<Frame> frame_;
};

// ---- The web view ---------------------------------------------------------------------------

class WebView final : public Object<ICoreWebView2_22, ICoreWebView2, ICoreWebView2_4, ICoreWebView2_13> {
 public:
  explicit WebView(HWND host) : host_(host), after_restart_(browser_ended_under_script()) {}

  HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** settings) override {
    *settings = new Settings;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* uri) override {
    *uri = co_text(source_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override {
    record_value("Navigate", text_or_null(uri));
    source_ = uri ? uri : L"";
    ComPtr<WebView> self = ComPtr<WebView>(this);
    post([self] { self->navigate(); });
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_NavigationStarting(ICoreWebView2NavigationStartingEventHandler* handler,
                                                   EventRegistrationToken* token) override {
    return add("add_NavigationStarting", navigation_starting_, handler, token);
  }
  HRESULT STDMETHODCALLTYPE add_ContentLoading(ICoreWebView2ContentLoadingEventHandler* handler,
                                               EventRegistrationToken* token) override {
    return add("add_ContentLoading", content_loading_, handler, token);
  }
  HRESULT STDMETHODCALLTYPE add_NavigationCompleted(ICoreWebView2NavigationCompletedEventHandler* handler,
                                                    EventRegistrationToken* token) override {
    return add("add_NavigationCompleted", navigation_completed_, handler, token);
  }
  HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
      LPCWSTR script, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) override {
    record_value("AddScriptToExecuteOnDocumentCreated", text_or_null(script));
    const std::string text = script ? to_utf8_lossy(script) : "";
    if (const auto at = text.find(key_marker); at != std::string::npos) {
      const auto start = at + key_marker.size();
      invoke_key_ = text.substr(start, text.find('"', start) - start);
    }
    auto held = ComPtr<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>(handler);
    const std::wstring id = L"script-" + std::to_wstring(++scripts_);
    post([held, id] {
      if (held) held->Invoke(S_OK, id.c_str());
    });
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_ProcessFailed(ICoreWebView2ProcessFailedEventHandler* handler,
                                              EventRegistrationToken* token) override {
    return add("add_ProcessFailed", process_failed_, handler, token);
  }
  HRESULT STDMETHODCALLTYPE Reload() override {
    record(call("Reload"));
    ComPtr<WebView> self = ComPtr<WebView>(this);
    post([self] { self->navigate(); });
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_FrameCreated(ICoreWebView2FrameCreatedEventHandler* handler,
                                             EventRegistrationToken* token) override {
    return add("add_FrameCreated", frame_created_, handler, token);
  }
  HRESULT STDMETHODCALLTYPE ExecuteScript(LPCWSTR script,
                                          ICoreWebView2ExecuteScriptCompletedHandler* handler) override {
    record_value("ExecuteScript", text_or_null(script));
    auto held = ComPtr<ICoreWebView2ExecuteScriptCompletedHandler>(handler);
    post([held] {
      if (held) held->Invoke(S_OK, L"null");
    });
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_WebMessageReceived(ICoreWebView2WebMessageReceivedEventHandler* handler,
                                                   EventRegistrationToken* token) override {
    return add("add_WebMessageReceived", web_message_, handler, token);
  }
  HRESULT STDMETHODCALLTYPE add_NewWindowRequested(ICoreWebView2NewWindowRequestedEventHandler* handler,
                                                   EventRegistrationToken* token) override {
    return add("add_NewWindowRequested", new_window_, handler, token);
  }
  HRESULT STDMETHODCALLTYPE add_WebResourceRequested(ICoreWebView2WebResourceRequestedEventHandler* handler,
                                                     EventRegistrationToken* token) override {
    return add("add_WebResourceRequested", web_resource_, handler, token);
  }
  HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilter(LPCWSTR uri,
                                                          COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) override {
    record(
        json::object{{"call", "AddWebResourceRequestedFilter"}, {"uri", text_or_null(uri)}, {"context", int(context)}});
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_WindowCloseRequested(ICoreWebView2WindowCloseRequestedEventHandler* handler,
                                                     EventRegistrationToken* token) override {
    return add("add_WindowCloseRequested", close_requested_, handler, token);
  }
  HRESULT STDMETHODCALLTYPE add_DownloadStarting(ICoreWebView2DownloadStartingEventHandler* handler,
                                                 EventRegistrationToken* token) override {
    return add("add_DownloadStarting", download_, handler, token);
  }
  HRESULT STDMETHODCALLTYPE get_Profile(ICoreWebView2Profile** profile) override {
    *profile = new Profile;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE
  AddWebResourceRequestedFilterWithRequestSourceKinds(LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context,
                                                      COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS kinds) override {
    record(json::object{{"call", "AddWebResourceRequestedFilterWithRequestSourceKinds"},
                        {"uri", text_or_null(uri)},
                        {"context", int(context)},
                        {"kinds", static_cast<std::uint32_t>(kinds)}});
    return S_OK;
  }

  void closed() { closed_ = true; }

 private:
  static constexpr std::string_view key_marker = "const invokeKey = JSON.parse('\"";

  template <class Handler>
  static HRESULT add(std::string_view name, ComPtr<Handler>& slot, Handler* handler, EventRegistrationToken* token) {
    record(call(name));
    if (!handler || !token) return E_POINTER;
    slot = ComPtr<Handler>(handler);
    token->value = 1;
    return S_OK;
  }

  // The navigation's events, then the script's actions one after another.
  void navigate() {
    if (navigation_starting_) {
      auto args = make<NavigationStartingArgs>(source_);
      navigation_starting_->Invoke(this, args.Get());
      record(json::object{
          {"event", "NavigationStarting"}, {"uri", to_utf8_lossy(source_)}, {"cancel", args->cancel_ != FALSE}});
      if (args->cancel_) return;
    }
    if (content_loading_) content_loading_->Invoke(this, make<ContentLoadingArgs>().Get());
    if (navigation_completed_) navigation_completed_->Invoke(this, make<NavigationCompletedArgs>().Get());
    if (!started_) {
      started_ = true;
      ComPtr<WebView> self = ComPtr<WebView>(this);
      post([self] { self->next_action(); });
    }
  }

  std::wstring with_key(std::string_view text) const {
    std::string result(text);
    for (size_t at = 0; (at = result.find("$INVOKE_KEY", at)) != std::string::npos; at += invoke_key_.size())
      result.replace(at, 11, invoke_key_);
    return to_wide(result);
  }

  void next_action() {
    if (browser_gone_) return;
    const json::value* actions = script().if_contains(after_restart_ ? "actions_after_restart" : "actions");
    if (closed_) return finish();  // the page closed itself: nothing more reaches it
    if (!actions || !actions->is_array() || action_ >= actions->as_array().size()) return finish();
    const json::object& action = actions->as_array()[action_++].as_object();
    const std::string kind(action.at("do").as_string());
    ComPtr<WebView> self = ComPtr<WebView>(this);
    const auto text = [&](std::string_view key) {
      const json::value* value = action.if_contains(key);
      return value && value->is_string() ? std::string(value->as_string()) : std::string();
    };
    if (kind == "web_resource_request") {
      std::vector<std::pair<std::wstring, std::wstring>> headers;
      if (const json::value* fields = action.if_contains("headers"))
        for (const auto& field : fields->as_object())
          headers.emplace_back(to_wide(field.key()), with_key(field.value().as_string()));
      auto request = make<Request>(to_wide(text("uri")), to_wide(text("method").empty() ? "GET" : text("method")),
                                   std::move(headers), to_utf8_lossy(with_key(text("body"))));
      auto args = make<WebResourceRequestedArgs>(request, [self, uri = text("uri")](WebResourceRequestedArgs& done) {
        record(json::object{{"event", "WebResourceResponse"},
                            {"uri", uri},
                            {"response", done.response()},
                            {"response_on_window_thread", done.response_on_window_thread()},
                            {"completed_on_window_thread", GetCurrentThreadId() == creating_thread()}});
        post([self] { self->next_action(); });
      });
      if (web_resource_) web_resource_->Invoke(this, args.Get());
      if (!args->deferred()) args->complete_now();
    } else if (kind == "web_message") {
      if (web_message_)
        web_message_->Invoke(this, make<WebMessageArgs>(to_wide(text("source")), with_key(text("message"))).Get());
      // The page may go on to a new document before the shell's answer is run.
      if (text("then") == "navigate" && content_loading_)
        content_loading_->Invoke(this, make<ContentLoadingArgs>().Get());
      record(json::object{{"event", "WebMessageDelivered"}});
      post([self] { self->next_action(); });
    } else if (kind == "frame_created") {
      // "parent": a frame of that frame's document; "nested": false stands for a runtime without
      // nested frame events.
      const json::value* nested = script().if_contains("nested_frames");
      auto frame = make<Frame>(text("frame"), !nested || !nested->is_bool() || nested->as_bool());
      frames_[text("frame")] = frame;
      const auto args = make<FrameCreatedArgs>(frame);
      const auto parent = frames_.find(text("parent"));
      if (text("parent").empty()) {
        if (frame_created_) frame_created_->Invoke(this, args.Get());
      } else if (parent == frames_.end() || !parent->second->child_created(args.Get())) {
        record(json::object{{"event", "FrameNotTold"}, {"frame", text("frame")}});
      }
      frame->new_document();
      post([self] { self->next_action(); });
    } else if (kind == "frame_message" || kind == "frame_navigated" || kind == "frame_destroyed") {
      const auto frame = frames_.find(text("frame"));
      if (frame != frames_.end()) {
        if (kind == "frame_message") frame->second->message(to_wide(text("source")), with_key(text("message")));
        if (kind == "frame_navigated" || text("then") == "navigate") frame->second->new_document();
        if (kind == "frame_destroyed") {
          frame->second->destroy();
          frames_.erase(frame);
        }
      }
      post([self] { self->next_action(); });
    } else if (kind == "process_failed") {
      const json::value* failed = action.if_contains("kind");
      const bool browser = !failed || (failed->is_int64() && failed->as_int64() == 0);
      // The browser's end: the environment says so too, before the web view does, after it
      // ("exit": "before", "after", the default), or not at all ("never").
      const std::string exit = text("exit").empty() ? "after" : text("exit");
      if (browser && exit == "before") raise_browser_exited(1);
      if (process_failed_) process_failed_->Invoke(this, make<ProcessFailedArgs>(action).Get());
      record(json::object{{"event", "ProcessFailedRaised"}});
      browser_gone_ = browser;
      if (browser_gone_) browser_ended_under_script() = true;
      if (browser && exit == "after") post([] { raise_browser_exited(1); });
      post([self] { self->next_action(); });
    } else if (kind == "new_window") {
      auto args = make<NewWindowArgs>();
      if (new_window_) new_window_->Invoke(this, args.Get());
      record(json::object{{"event", "NewWindowRequested"}, {"handled", args->handled_ != FALSE}});
      post([self] { self->next_action(); });
    } else if (kind == "download") {
      auto args = make<DownloadArgs>(to_wide(text("path")));
      if (download_) download_->Invoke(this, args.Get());
      record(json::object{
          {"event", "DownloadStarting"}, {"path", to_utf8_lossy(args->path_)}, {"handled", args->handled_ != FALSE}});
      post([self] { self->next_action(); });
    } else if (kind == "navigate") {
      source_ = to_wide(text("uri"));
      navigate();
      post([self] { self->next_action(); });
    } else if (kind == "window_close_requested") {
      if (close_requested_) close_requested_->Invoke(this, nullptr);
      post([self] { self->next_action(); });
    } else {
      record(json::object{{"event", "UnknownAction"}, {"do", kind}});
      post([self] { self->next_action(); });
    }
  }

  void finish() {
    record(json::object{{"event", "ScriptDone"}, {"host_window_alive", IsWindow(host_) != FALSE}});
    const json::value* close = script().if_contains("close_when_done");
    if (close && close->is_bool() && !close->as_bool()) return;
    HWND top = GetAncestor(host_, GA_ROOT);
    // The host may be gone (a page closed it); its top-level window is the saved one then.
    PostMessageW(top ? top : top_, WM_CLOSE, 0, 0);
  }

 public:
  HWND top_ = nullptr;

 private:
  HWND host_;
  std::wstring source_ = L"about:blank";
  std::string invoke_key_;
  int scripts_ = 0;
  size_t action_ = 0;
  bool started_ = false;
  bool closed_ = false;
  bool after_restart_;
  bool browser_gone_ = false;
  ComPtr<ICoreWebView2NavigationStartingEventHandler> navigation_starting_;
  ComPtr<ICoreWebView2ContentLoadingEventHandler> content_loading_;
  ComPtr<ICoreWebView2NavigationCompletedEventHandler> navigation_completed_;
  ComPtr<ICoreWebView2WebMessageReceivedEventHandler> web_message_;
  ComPtr<ICoreWebView2NewWindowRequestedEventHandler> new_window_;
  ComPtr<ICoreWebView2WebResourceRequestedEventHandler> web_resource_;
  ComPtr<ICoreWebView2WindowCloseRequestedEventHandler> close_requested_;
  ComPtr<ICoreWebView2DownloadStartingEventHandler> download_;
  ComPtr<ICoreWebView2ProcessFailedEventHandler> process_failed_;
  ComPtr<ICoreWebView2FrameCreatedEventHandler> frame_created_;
  std::map<std::string, ComPtr<Frame>> frames_;
};

// ---- Controller -----------------------------------------------------------------------------

class Controller final : public Object<ICoreWebView2Controller4, ICoreWebView2Controller, ICoreWebView2Controller2,
                                       ICoreWebView2Controller3> {
 public:
  explicit Controller(HWND host) : web_view_(make<WebView>(host)) {
    web_view_->top_ = GetAncestor(host, GA_ROOT);
    // The runtime draws into child windows of the host; one stands for them.
    render_ = CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, host, nullptr,
                              GetModuleHandleW(nullptr), nullptr);
  }
  HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL visible) override {
    record_value("Controller.put_IsVisible", visible != FALSE);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) override {
    record_value("Controller.put_Bounds", json::array{bounds.left, bounds.top, bounds.right, bounds.bottom});
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON reason) override {
    record_value("Controller.MoveFocus", static_cast<int>(reason));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() override {
    record(call("Controller.NotifyParentWindowPositionChanged"));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Close() override {
    // A drop target the program left on the runtime's child window would hold it for ever.
    record_value("Controller.Close", json::object{{"drop_target_left", RevokeDragDrop(render_) == S_OK}});
    web_view_->closed();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** web_view) override {
    web_view_->AddRef();
    *web_view = web_view_.Get();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_DefaultBackgroundColor(COREWEBVIEW2_COLOR value) override {
    record_value("Controller2.put_DefaultBackgroundColor", color_json(value));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_AllowExternalDrop(BOOL value) override {
    record_value("Controller4.put_AllowExternalDrop", value != FALSE);
    return S_OK;
  }

 private:
  ComPtr<WebView> web_view_;
  HWND render_ = nullptr;
};

class ControllerOptions final
    : public Object<ICoreWebView2ControllerOptions3, ICoreWebView2ControllerOptions, ICoreWebView2ControllerOptions2> {
 public:
  HRESULT STDMETHODCALLTYPE put_ProfileName(LPCWSTR value) override {
    record_value("ControllerOptions.put_ProfileName", text_or_null(value));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_IsInPrivateModeEnabled(BOOL value) override {
    record_value("ControllerOptions.put_IsInPrivateModeEnabled", value != FALSE);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_DefaultBackgroundColor(COREWEBVIEW2_COLOR value) override {
    record_value("ControllerOptions3.put_DefaultBackgroundColor", color_json(value));
    return S_OK;
  }
};

class BrowserProcessExitedArgs final : public Object<ICoreWebView2BrowserProcessExitedEventArgs> {
 public:
  explicit BrowserProcessExitedArgs(int kind) : kind_(kind) {}
  HRESULT STDMETHODCALLTYPE get_BrowserProcessExitKind(COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND* kind) override {
    *kind = static_cast<COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND>(kind_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_BrowserProcessId(UINT32* id) override {
    *id = 4242;
    return S_OK;
  }

 private:
  int kind_;
};

class Environment;
Environment* current_environment = nullptr;

class Environment final
    : public Object<ICoreWebView2Environment11, ICoreWebView2Environment, ICoreWebView2Environment2,
                    ICoreWebView2Environment3, ICoreWebView2Environment4, ICoreWebView2Environment5,
                    ICoreWebView2Environment6, ICoreWebView2Environment7, ICoreWebView2Environment8,
                    ICoreWebView2Environment9, ICoreWebView2Environment10> {
 public:
  Environment() { current_environment = this; }
  ~Environment() override {
    if (current_environment == this) current_environment = nullptr;
  }
  HRESULT STDMETHODCALLTYPE add_BrowserProcessExited(ICoreWebView2BrowserProcessExitedEventHandler* handler,
                                                     EventRegistrationToken* token) override {
    record(call("add_BrowserProcessExited"));
    if (!handler || !token) return E_POINTER;
    exited_ = ComPtr<ICoreWebView2BrowserProcessExitedEventHandler>(handler);
    token->value = 1;
    return S_OK;
  }
  void browser_exited(int kind) {
    record(json::object{{"event", "BrowserProcessExitedRaised"}, {"kind", kind}});
    if (exited_) exited_->Invoke(this, make<BrowserProcessExitedArgs>(kind).Get());
  }
  HRESULT STDMETHODCALLTYPE get_FailureReportFolderPath(LPWSTR* value) override {
    *value = co_text(failure_report_folder);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE CreateWebResourceResponse(IStream* content, int status, LPCWSTR reason, LPCWSTR headers,
                                                      ICoreWebView2WebResourceResponse** response) override {
    record(json::object{{"call", "CreateWebResourceResponse"}, {"status", status}});
    // The script may have the runtime refuse the first responses it is asked to make.
    static int refused = 0;
    if (const json::value* failures = script().if_contains("response_failures");
        failures && failures->is_int64() && refused < failures->as_int64()) {
      ++refused;
      *response = nullptr;
      return E_FAIL;
    }
    *response = new Response(content, status, reason, headers);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE CreateCoreWebView2ControllerOptions(ICoreWebView2ControllerOptions** options) override {
    record(call("CreateCoreWebView2ControllerOptions"));
    *options = new ControllerOptions;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE
  CreateCoreWebView2ControllerWithOptions(HWND parent, ICoreWebView2ControllerOptions*,
                                          ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) override {
    wchar_t class_name[64] = {};
    GetClassNameW(parent, class_name, 64);
    record(
        json::object{{"call", "CreateCoreWebView2ControllerWithOptions"}, {"parent_class", to_utf8_lossy(class_name)}});
    if (!before_completion("before_controller_completes")) return S_OK;
    auto held = ComPtr<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(handler);
    // The script may have the browser process end under the first creations.
    static int ended = 0;
    if (const json::value* ends = script().if_contains("browser_exits_during_creation");
        ends && ends->is_int64() && ended < ends->as_int64()) {
      ++ended;
      ComPtr<Environment> self(this);
      post([held, self] {
        self->browser_exited(1);
        record(json::object{{"event", "ControllerFailed"}});
        held->Invoke(HRESULT_FROM_WIN32(ERROR_INVALID_STATE), nullptr);
      });
      return S_OK;
    }
    post([held, parent] {
      record(json::object{{"event", "ControllerCompleted"}});
      auto controller = make<Controller>(parent);
      held->Invoke(S_OK, controller.Get());
    });
    return S_OK;
  }

 private:
  ComPtr<ICoreWebView2BrowserProcessExitedEventHandler> exited_;
};

void raise_browser_exited(int kind) {
  if (current_environment) current_environment->browser_exited(kind);
}

}  // namespace

bool& browser_ended_under_script() {
  static bool ended = false;
  return ended;
}

ComPtr<ICoreWebView2Environment> make_environment() {
  return windows_platform::adopt<ICoreWebView2Environment>(new Environment);
}

}  // namespace nuvro::standin
