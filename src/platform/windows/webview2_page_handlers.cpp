// The handlers a web view registers for what its pages do, each concern on its own, in the order
// in which they are registered.
#include "platform/windows/webview2_web_view.hpp"

#include "platform/windows/webview2_calls.hpp"
#include "platform/windows/wide_text.hpp"

namespace nuvro::windows_platform {

using namespace webview2;

Status<WindowsError> WebView2WebView::register_page_handlers() {
  NUVRO_TRY(register_page_close());
  NUVRO_TRY(register_page_loads());
  NUVRO_TRY(register_navigation_policy());
  NUVRO_TRY(register_process_failures());
  NUVRO_TRY(register_frames());
  // The host window's posted work needs no registration: its subclass runs it.
  return register_page_messages();
}

// A page calling window.close() loses its web view; the top-level window stays, empty.
Status<WindowsError> WebView2WebView::register_page_close() {
  EventRegistrationToken token{};
  auto closed = Handler<ICoreWebView2WindowCloseRequestedEventHandler, ICoreWebView2*, IUnknown*>::make(
      [weak = weak_from_this(), post = post_](ICoreWebView2*, IUnknown*) {
        post([weak] {
          if (auto self = weak.lock()) self->close_page();
        });
        return S_OK;
      });
  return check(web_view_->add_WindowCloseRequested(closed.get(), &token));
}

// Page load started and finished, with the document's address.
Status<WindowsError> WebView2WebView::register_page_loads() {
  EventRegistrationToken token{};
  std::weak_ptr<WebView2WebView> weak = weak_from_this();
  auto started =
      Handler<ICoreWebView2ContentLoadingEventHandler, ICoreWebView2*, ICoreWebView2ContentLoadingEventArgs*>::make(
          [weak](ICoreWebView2*, ICoreWebView2ContentLoadingEventArgs*) {
            if (auto self = weak.lock()) {
              ++self->top_document_;  // answers for the document before are dropped from now on
              self->report_page_load(PageLoad::started);
            }
            return S_OK;
          });
  NUVRO_TRY(check(web_view_->add_ContentLoading(started.get(), &token)));
  auto finished =
      Handler<ICoreWebView2NavigationCompletedEventHandler, ICoreWebView2*,
              ICoreWebView2NavigationCompletedEventArgs*>::make([weak](ICoreWebView2*,
                                                                       ICoreWebView2NavigationCompletedEventArgs*) {
        if (auto self = weak.lock()) self->report_page_load(PageLoad::finished);
        return S_OK;
      });
  return check(web_view_->add_NavigationCompleted(finished.get(), &token));
}

// No command group of this program has a navigation hook: every navigation is allowed and stays
// in this web view. New windows are never opened: the request is handled without one.
Status<WindowsError> WebView2WebView::register_navigation_policy() {
  EventRegistrationToken token{};
  auto starting =
      Handler<ICoreWebView2NavigationStartingEventHandler, ICoreWebView2*,
              ICoreWebView2NavigationStartingEventArgs*>::make([](ICoreWebView2*,
                                                                  ICoreWebView2NavigationStartingEventArgs*) {
        return S_OK;
      });
  NUVRO_TRY(check(web_view_->add_NavigationStarting(starting.get(), &token)));
  auto new_window =
      Handler<ICoreWebView2NewWindowRequestedEventHandler, ICoreWebView2*,
              ICoreWebView2NewWindowRequestedEventArgs*>::make([](ICoreWebView2*,
                                                                  ICoreWebView2NewWindowRequestedEventArgs* args) {
        return args ? args->put_Handled(TRUE) : E_POINTER;
      });
  return check(web_view_->add_NewWindowRequested(new_window.get(), &token));
}

// Messages pages post to the host; the window.ipc script that posts them is registered next.
Status<WindowsError> WebView2WebView::register_page_messages() {
  EventRegistrationToken token{};
  auto received =
      Handler<ICoreWebView2WebMessageReceivedEventHandler, ICoreWebView2*,
              ICoreWebView2WebMessageReceivedEventArgs*>::make([weak =
                                                                    weak_from_this()](
                                                                   ICoreWebView2*,
                                                                   ICoreWebView2WebMessageReceivedEventArgs* args) {
        auto self = weak.lock();
        return self ? self->on_web_message(args, self->document_handle(0, self->top_document_)) : S_OK;
      });
  return check(web_view_->add_WebMessageReceived(received.get(), &token));
}

// The runtime's processes: the browser process ending ends the run; the page's renderer ending
// reloads the page once.
Status<WindowsError> WebView2WebView::register_process_failures() {
  EventRegistrationToken token{};
  auto failed =
      Handler<ICoreWebView2ProcessFailedEventHandler, ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs*>::make(
          [weak = weak_from_this()](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* args) {
            auto self = weak.lock();
            return self ? self->on_process_failed(args) : S_OK;
          });
  return check(web_view_->add_ProcessFailed(failed.get(), &token));
}

HRESULT WebView2WebView::on_process_failed(ICoreWebView2ProcessFailedEventArgs* args) {
  COREWEBVIEW2_PROCESS_FAILED_KIND kind{};
  if (!args || FAILED(args->get_ProcessFailedKind(&kind))) return S_OK;
  const std::string window = "window \"" + label() + "\"";
  switch (kind) {
    case COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED:
      if (observer_.fatal) observer_.fatal("nuvro: the web view runtime's browser process of " + window + " ended");
      break;
    case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED:
      page_crashed();
      break;
    case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE:
      if (observer_.log) observer_.log("nuvro: the page of " + window + " stopped responding");
      break;
    default:
      if (observer_.log)
        observer_.log("nuvro: a process of the web view runtime of " + window + " ended (kind " +
                      std::to_string(static_cast<int>(kind)) + ")");
      break;
  }
  return S_OK;
}

// Reloaded once; a second crash soon after ends the run rather than leaving a window that
// crashes over and over.
void WebView2WebView::page_crashed() {
  const auto now = std::chrono::steady_clock::now();
  const bool again = last_crash_ && now - *last_crash_ < std::chrono::minutes(1);
  last_crash_ = now;
  const std::string what = "the page of window \"" + label() + "\" crashed";
  if (again) {
    if (observer_.fatal) observer_.fatal("nuvro: " + what + " again within a minute");
    return;
  }
  if (observer_.log) observer_.log("nuvro: " + what + "; reloading it");
  if (web_view_) web_view_->Reload();
}

// Downloads go to the runtime's proposed path, with no dialog.
Status<WindowsError> WebView2WebView::register_downloads() {
  auto web_view4 = web_view_.query<ICoreWebView2_4>();
  if (!web_view4) return Done{};
  EventRegistrationToken token{};
  auto starting =
      Handler<ICoreWebView2DownloadStartingEventHandler, ICoreWebView2*, ICoreWebView2DownloadStartingEventArgs*>::make(
          [](ICoreWebView2*, ICoreWebView2DownloadStartingEventArgs* args) {
            if (!args) return E_POINTER;
            LPWSTR path = nullptr;
            if (SUCCEEDED(args->get_ResultFilePath(&path))) args->put_ResultFilePath(take_co_text(path).c_str());
            return args->put_Handled(TRUE);
          });
  return check(web_view4->add_DownloadStarting(starting.get(), &token));
}

void WebView2WebView::report_page_load(PageLoad load) {
  if (!setup_.on_page_load || !web_view_) return;
  LPWSTR source = nullptr;
  if (FAILED(web_view_->get_Source(&source))) return;
  setup_.on_page_load(label(), load, to_utf8_lossy(take_co_text(source)));
}

// A message of the top-level document or of a frame; its answer goes to the document that sent it.
// (The runtime tells no frame's origin: a sandboxed frame is judged by its address here.)
HRESULT WebView2WebView::on_web_message(ICoreWebView2WebMessageReceivedEventArgs* args,
                                        std::shared_ptr<WebViewHandle> document) {
  if (!args || !setup_.on_page_message) return S_OK;
  LPWSTR source = nullptr;
  LPWSTR message = nullptr;
  if (FAILED(args->get_Source(&source))) return S_OK;
  const std::wstring address = take_co_text(source);
  if (FAILED(args->TryGetWebMessageAsString(&message))) return S_OK;  // only text messages are calls
  setup_.on_page_message(
      label(), PageMessage{to_utf8_lossy(take_co_text(message)), to_utf8_lossy(address), false, std::move(document)});
  return S_OK;
}

}  // namespace nuvro::windows_platform
