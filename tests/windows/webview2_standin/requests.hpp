/*
 * Plays the browser's side of a resource request. WebResourceRequestedArgs carries a Request to
 * the event's handler and keeps the Response put on it. A handler that answers later takes a
 * Deferral, whose Complete runs the completion callback; otherwise whoever raised the event,
 * having checked deferred(), calls complete_now() to run the same callback. The callback receives
 * the arguments themselves, so the response has to be put before completion to be seen there.
 */
#pragma once

// The stand-in runtime's requests to the served schemes, their responses and deferrals. Tests only; never shipped.

#include <map>
#include <string>
#include <vector>

#include "base/text.hpp"
#include "standin_objects.hpp"

namespace nuvro::standin {

using namespace webview2;
namespace json = boost::json;


// Walks its own copy of the headers, beginning on the first. With two headers, MoveNext gives
// TRUE, then FALSE, and there is no current header after that.
class HeaderIterator final : public Object<ICoreWebView2HttpHeadersCollectionIterator> {
 public:
  explicit HeaderIterator(std::vector<std::pair<std::wstring, std::wstring>> headers) : headers_(std::move(headers)) {}
  HRESULT STDMETHODCALLTYPE GetCurrentHeader(LPWSTR* name, LPWSTR* value) override {
    // Past the end, or with no headers at all, both outputs are left untouched.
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
    // The position stops at the number of headers, so further calls keep answering FALSE.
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
  // Each iterator gets a copy and starts at the first header, so several can run independently.
  HRESULT STDMETHODCALLTYPE GetIterator(ICoreWebView2HttpHeadersCollectionIterator** iterator) override {
    *iterator = new HeaderIterator(headers_);
    return S_OK;
  }

 private:
  // A list of pairs rather than a map, so order and repeated names are kept.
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
  // An empty body gives a null stream together with S_OK, so callers have to check the pointer.
  // Otherwise each call makes a new stream over a copy of the bytes, read from the start whatever
  // was read before.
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
  // The runtime reads the content off the window's thread: it wants a stream that is agile, or
  // one made off that thread (ICoreWebView2WebResourceResponse::get_Content's reference).
  Response(IStream* content, int status, LPCWSTR reason, LPCWSTR headers)
      : status_(status), reason_(reason ? reason : L""), headers_(headers ? headers : L"") {
    IUnknown* agile = nullptr;
    // Null content counts as not agile. A successful query adds a reference, which the next line
    // gives back, since only the answer matters.
    content_agile_ = content && SUCCEEDED(content->QueryInterface(IID_IAgileObject, reinterpret_cast<void**>(&agile)));
    if (agile) agile->Release();
    // The body is read during construction and the stream is not kept, so describe() can be called
    // later and repeatedly.
    body_ = read_all(content);
  }
  // The body goes out as hex because its bytes need not be valid text, which a JSON string
  // requires.
  json::object describe() const {
    return {{"status", status_},
            {"reason", to_utf8_lossy(reason_)},
            {"headers", to_utf8_lossy(headers_)},
            {"body_hex", to_hex(body_)},
            {"content_agile", content_agile_}};
  }

 private:
  int status_;
  std::wstring reason_, headers_;
  std::vector<std::uint8_t> body_;
  bool content_agile_ = false;
};

class Deferral final : public Object<ICoreWebView2Deferral> {
 public:
  explicit Deferral(std::function<void()> completed) : completed_(std::move(completed)) {}
  HRESULT STDMETHODCALLTYPE Complete() override {
    if (!completed_) return E_UNEXPECTED;  // completing twice is a fault of the caller
    // The callback is taken out before it is called, so a Complete made from within it is already
    // refused. The taken copy is destroyed right after the call, releasing what it captured even
    // if the deferral itself lives on.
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
    // Notes which thread delivered the response, compared with the one that asked for the
    // environment. A later put_Response replaces both this and the response.
    response_on_window_thread_ = GetCurrentThreadId() == creating_thread();
    response_ = ComPtr<ICoreWebView2WebResourceResponse>(response);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** deferral) override {
    // Stays true after the deferral completes: it tells that one was taken, not that one is
    // pending.
    deferred_ = true;
    // The deferral's callback holds a reference to these arguments, so they and their response
    // outlive the raising of the event until Complete has run.
    ComPtr<WebResourceRequestedArgs> self = ComPtr<WebResourceRequestedArgs>(this);
    *deferral = new Deferral([self] { self->completed_(*self.Get()); });
    return S_OK;
  }

  bool deferred() const { return deferred_; }
  bool response_on_window_thread() const { return response_on_window_thread_; }
  json::value response() const {
    // JSON null stands for a handler that put no response, or put a null one.
    if (!response_) return nullptr;
    return static_cast<Response*>(response_.Get())->describe();
  }
  // Meant for a request without a deferral: the callback is not cleared here, so completing both
  // ways would run it twice.
  void complete_now() { completed_(*this); }

 private:
  ComPtr<Request> request_;
  std::function<void(WebResourceRequestedArgs&)> completed_;
  ComPtr<ICoreWebView2WebResourceResponse> response_;
  bool deferred_ = false;
  bool response_on_window_thread_ = false;
};

}  // namespace nuvro::standin
