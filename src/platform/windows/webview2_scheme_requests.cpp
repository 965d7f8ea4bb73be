// The custom schemes a web view serves: the filters and the handler of their requests, which are
// taken apart on the window's thread, served on a background thread and answered back on the
// window's thread.
#include "platform/windows/webview2_web_view.hpp"

#include <algorithm>

#include "platform/windows/web_resource_exchange.hpp"
#include "platform/windows/webview2_calls.hpp"
#include "platform/windows/wide_text.hpp"

namespace nuvro::windows_platform {

using namespace webview2;

// Runs once during creation: after the first script is registered, or directly from
// controller_created when there are no scripts. The event is raised only for addresses that match
// a filter, so each scheme name needs its own.
Status<WindowsError> WebView2WebView::register_served_schemes() {
  // The newer interface lets a filter name its request sources, so requests from shared and
  // service workers are covered too. Runtimes without it get the plain filter.
  auto web_view22 = web_view_.query<ICoreWebView2_22>();
  for (const auto& name : scheme_names_) {
    // For a scheme named files the filter ends in "://files.*", where the star matches the rest of
    // the address.
    const std::wstring filter = to_wide(std::string(served_scheme(setup_.settings.https_scheme)) + "://" + name + ".*");
    NUVRO_TRY(check(
        web_view22 ? web_view22->AddWebResourceRequestedFilterWithRequestSourceKinds(
                         filter.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL,
                         COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_ALL)
                   : web_view_->AddWebResourceRequestedFilter(filter.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL)));
  }
  EventRegistrationToken token{};
  auto requested =
      Handler<ICoreWebView2WebResourceRequestedEventHandler, ICoreWebView2*,
              ICoreWebView2WebResourceRequestedEventArgs*>::make([weak =
                                                                      weak_from_this()](
                                                                     ICoreWebView2*,
                                                                     ICoreWebView2WebResourceRequestedEventArgs* args) {
        auto self = weak.lock();
        return self ? self->on_web_resource_requested(args) : S_OK;
      });
  return check(web_view_->add_WebResourceRequested(requested.get(), &token));
}

HRESULT WebView2WebView::on_web_resource_requested(ICoreWebView2WebResourceRequestedEventArgs* args) {
  // Returning S_OK with no response set, here and in the checks below, leaves the request to the
  // runtime's normal handling.
  if (!args || !environment_ || !host_) return S_OK;
  ComPtr<ICoreWebView2WebResourceRequest> request;
  if (FAILED(args->get_Request(request.out())) || !request) return S_OK;
  auto served = served_request(request.get(), scheme_names_, setup_.settings.https_scheme);
  if (!served) return S_OK;
  const auto scheme = std::find_if(setup_.schemes.begin(), setup_.schemes.end(),
                                   [&](const auto& entry) { return entry.first == served->scheme; });
  if (scheme == setup_.schemes.end()) return S_OK;

  // The deferral keeps the request open after this handler returns; without it the runtime would
  // go on at once, before the background thread had an answer. It is taken before anything is
  // stored, so a failure here leaves no entry behind.
  ComPtr<ICoreWebView2Deferral> deferral;
  if (FAILED(args->GetDeferral(deferral.out())) || !deferral) return S_OK;
  // The request is taken apart here and served on a background thread. The runtime's objects stay
  // on this thread; the answer comes back to it, where the response is set and the deferral
  // completed, once.
  const std::uint64_t id = ++next_request_;
  // The entry holds the arguments and the deferral together until answer_request erases it or
  // release_runtime clears the map. Only the id travels to the other thread.
  pending_requests_.emplace(
      id, PendingRequest{ComPtr<ICoreWebView2WebResourceRequestedEventArgs>::share(args), std::move(deferral)});
  std::weak_ptr<WebView2WebView> weak = weak_from_this();
  // The job carries its own copies of the handler and label, so serving does not touch the web
  // view. It sits behind a shared pointer so that the closure, which is not mutable, can still
  // move the responder out.
  struct Job {
    SchemeHandler serve;
    std::string label;
    SchemeRequest request;
    Responder responder;
  };
  auto job = std::make_shared<Job>(Job{scheme->second, label(), std::move(served->request),
                                       Responder([weak, host = host_->handle(), id](SchemeResponse response) {
                                         WebViewHost::post_to(host, [weak, id, response = std::move(response)] {
                                           if (auto self = weak.lock()) self->answer_request(id, response);
                                         });
                                       })});
  background_([job] { job->serve(job->label, job->request, std::move(job->responder)); });
  return S_OK;
}

void WebView2WebView::answer_request(std::uint64_t id, const SchemeResponse& response) {
  auto pending = pending_requests_.find(id);
  // No entry means the request was already answered or the runtime was released meanwhile. A
  // second answer with the same id ends here too.
  if (pending == pending_requests_.end()) return;
  // When no runtime response can be built, none is set, but the deferral is still completed below
  // so that the request does not stay open.
  if (environment_)
    if (auto runtime = runtime_response(environment_.get(), response))
      pending->second.args->put_Response(runtime->get());
  // Completing comes after the response is set, as it tells the runtime to go on with what the
  // arguments hold, and before the erase, which destroys the deferral.
  pending->second.deferral->Complete();
  pending_requests_.erase(pending);
}

}  // namespace nuvro::windows_platform
