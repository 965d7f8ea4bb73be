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
            if (auto self = weak.lock()) self->report_page_load(PageLoad::started);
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
        return self ? self->on_web_message(args) : S_OK;
      });
  return check(web_view_->add_WebMessageReceived(received.get(), &token));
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

HRESULT WebView2WebView::on_web_message(ICoreWebView2WebMessageReceivedEventArgs* args) {
  if (!args || !setup_.on_page_message) return S_OK;
  LPWSTR source = nullptr;
  LPWSTR message = nullptr;
  if (FAILED(args->get_Source(&source))) return S_OK;
  const std::wstring document = take_co_text(source);
  if (FAILED(args->TryGetWebMessageAsString(&message))) return S_OK;  // only text messages are calls
  setup_.on_page_message(label(), PageMessage{to_utf8_lossy(take_co_text(message)), to_utf8_lossy(document)});
  return S_OK;
}

}  // namespace nuvro::windows_platform
