// The custom schemes a web view serves: the filters, and the requests taken apart on the window's
// thread for the engine, which answers each once, back on the window's thread, where the response
// is set and the deferral completed.
#include "platform/windows/web_view/webview2_web_view.hpp"

#include "platform/windows/web_view/web_resource_exchange.hpp"
#include "platform/windows/web_view/webview2_calls.hpp"
#include "platform/windows/wide_text.hpp"

namespace nuvro::windows_platform {

using namespace webview2;

// The filters come with what the runtime would otherwise send elsewhere after the window.ipc
// script: downloads, and the handler of the served schemes' requests.
void WebView2WebView::add_request_filters(const std::vector<std::string>& patterns, Completion done) {
  const auto failed = [&](const std::error_code& error) {
    done(Failure{creation_error(error)});
  };
  if (!web_view_) return failed(web_view_runtime_error(E_POINTER));
  if (auto registered = register_downloads(); !registered) return failed(registered.error());
  auto web_view22 = query<ICoreWebView2_22>(web_view_);
  for (const std::string& pattern : patterns) {
    const std::wstring filter = to_wide(pattern);
    const HRESULT added = web_view22 ? web_view22->AddWebResourceRequestedFilterWithRequestSourceKinds(
                                           filter.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL,
                                           COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_ALL)
                                     : web_view_->AddWebResourceRequestedFilter(filter.c_str(),
                                                                                COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
    if (FAILED(added)) return failed(web_view_runtime_error(added));
  }
  if (auto registered = register_served_schemes(); !registered) return failed(registered.error());
  done(Done{});
}

Status<std::error_code> WebView2WebView::register_served_schemes() {
  EventRegistrationToken token{};
  auto requested = make_handler<ICoreWebView2WebResourceRequestedEventHandler>(
      [weak = weak_from_this()](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) {
        auto self = weak.lock();
        return self ? self->on_web_resource_requested(args) : S_OK;
      });
  return check(web_view_->add_WebResourceRequested(requested.Get(), &token));
}

// A response set at once, inside the runtime's event (without a deferral).
void WebView2WebView::answer_now(ICoreWebView2WebResourceRequestedEventArgs* args, const SchemeResponse& response) {
  if (environment_)
    if (auto runtime = runtime_response(environment_.Get(), response)) args->put_Response(runtime->Get());
}

HRESULT WebView2WebView::on_web_resource_requested(ICoreWebView2WebResourceRequestedEventArgs* args) {
  if (!args || !environment_ || !host_) return S_OK;
  // A request filtered here never goes on to the network: one that cannot be read or held is
  // answered at once.
  ComPtr<ICoreWebView2WebResourceRequest> request;
  auto served = SUCCEEDED(args->get_Request(request.ReleaseAndGetAddressOf())) && request
                    ? served_request(request.Get())
                    : std::nullopt;
  if (!served) {
    answer_now(args, text_response(http::status::internal_server_error, "the request could not be read"));
    return S_OK;
  }
  ComPtr<ICoreWebView2Deferral> deferral;
  if (FAILED(args->GetDeferral(deferral.ReleaseAndGetAddressOf())) || !deferral) {
    answer_now(args, text_response(http::status::internal_server_error, "the request could not be held"));
    return S_OK;
  }
  const RequestId id = ++next_request_;
  pending_requests_.emplace(id, PendingRequest{args, std::move(deferral)});
  engine_->request_received(id, served->address, std::move(served->request), std::nullopt);
  return S_OK;
}

Status<std::string> WebView2WebView::answer_request(RequestId id, SchemeResponse response) {
  auto pending = pending_requests_.find(id);
  if (pending == pending_requests_.end() || !environment_) return Done{};
  auto runtime = runtime_response(environment_.Get(), std::move(response));
  if (!runtime) return Failure{runtime.error()};
  pending->second.args->put_Response(runtime->Get());
  pending->second.deferral->Complete();
  pending_requests_.erase(pending);
  return Done{};
}

}  // namespace nuvro::windows_platform
