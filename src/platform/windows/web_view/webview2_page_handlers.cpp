// The handlers a web view registers for what its pages do, each concern on its own, in the order
// in which they are registered.
#include "platform/windows/web_view/webview2_web_view.hpp"

#include "base/log_file.hpp"
#include "base/text.hpp"
#include "base/weak_binding.hpp"
#include "platform/windows/web_view/webview2_calls.hpp"
#include "platform/windows/wide_text.hpp"

namespace nuvro::windows_platform {

using namespace webview2;

Status<std::error_code> WebView2WebView::register_page_handlers() {
  NUVRO_TRY(register_page_close());
  NUVRO_TRY(register_page_loads());
  NUVRO_TRY(register_navigation_policy());
  NUVRO_TRY(register_process_failures());
  NUVRO_TRY(register_certificate_errors());
  NUVRO_TRY(register_frames());
  // The host window's posted work needs no registration: its subclass runs it.
  return register_page_messages();
}

// A page calling window.close() loses its web view; the top-level window stays, empty.
Status<std::error_code> WebView2WebView::register_page_close() {
  EventRegistrationToken token{};
  auto closed = make_handler<ICoreWebView2WindowCloseRequestedEventHandler>(
      [weak = weak_from_this()](ICoreWebView2*, IUnknown*) {
        if (auto self = weak.lock()) self->post(bind_weak(self.get(), &WebView2WebView::close_page));
      });
  return check(web_view_->add_WindowCloseRequested(closed.Get(), &token));
}

// A new top-level document: answers for the one before are dropped from now on.
void WebView2WebView::top_document_loading() { top_document_ = engine_->document_started(true); }

// Page loads, started (a new document) and finished; no page-load hook is installed in this
// program, so a finished load needs nothing more. A navigation that failed for a network reason
// goes to the engine's offline page (the runtime's own error page is off).
Status<std::error_code> WebView2WebView::register_page_loads() {
  EventRegistrationToken token{};
  auto started = make_handler<ICoreWebView2ContentLoadingEventHandler>(
      [loading = bind_weak(this, &WebView2WebView::top_document_loading)](ICoreWebView2*,
                                                                        ICoreWebView2ContentLoadingEventArgs*) {
        loading();
      });
  NUVRO_TRY(check(web_view_->add_ContentLoading(started.Get(), &token)));
  auto finished = make_handler<ICoreWebView2NavigationCompletedEventHandler>(
      [finished = bind_weak(this, &WebView2WebView::navigation_completed)](
          ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs* args) {
        if (args) finished(args);
      });
  return check(web_view_->add_NavigationCompleted(finished.Get(), &token));
}

namespace {

// How the runtime's word on a failed navigation reads: its error statuses that are a failure to
// reach the address, a sign-in that was not given, and failures the runtime does not name. A
// navigation cancelled by the user or the page is none. Aborted is also how the runtime ends a
// navigation that became a download (WebView2Feedback #2163, #5172), one that another navigation
// replaced (#2757), and one it goes on to try again by itself (#3292); and the runtime's unknown
// failure may be any of those: both wait for what explains them.
NavigationEnd navigation_end(COREWEBVIEW2_WEB_ERROR_STATUS status) {
  switch (status) {
    case COREWEBVIEW2_WEB_ERROR_STATUS_DISCONNECTED: return {false, NetworkFailure::offline, false};
    case COREWEBVIEW2_WEB_ERROR_STATUS_HOST_NAME_NOT_RESOLVED: return {false, NetworkFailure::name_not_found, false};
    case COREWEBVIEW2_WEB_ERROR_STATUS_CANNOT_CONNECT: return {false, NetworkFailure::connection_refused, false};
    case COREWEBVIEW2_WEB_ERROR_STATUS_TIMEOUT: return {false, NetworkFailure::timed_out, false};
    case COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_EXPIRED: return {false, NetworkFailure::certificate_expired, false};
    case COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_COMMON_NAME_IS_INCORRECT:
    case COREWEBVIEW2_WEB_ERROR_STATUS_CLIENT_CERTIFICATE_CONTAINS_ERRORS:
    case COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_REVOKED:
    case COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_IS_INVALID: return {false, NetworkFailure::certificate, false};
    case COREWEBVIEW2_WEB_ERROR_STATUS_SERVER_UNREACHABLE:
    case COREWEBVIEW2_WEB_ERROR_STATUS_ERROR_HTTP_INVALID_SERVER_RESPONSE:
    case COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_RESET:
    case COREWEBVIEW2_WEB_ERROR_STATUS_REDIRECT_FAILED: return {false, NetworkFailure::unreachable, false};
    case COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_ABORTED: return {false, NetworkFailure::unreachable, true};
    // A sign-in the user cancelled, or that the server or a proxy refused, leaves a blank page
    // with the runtime's error page off (#2532).
    case COREWEBVIEW2_WEB_ERROR_STATUS_VALID_AUTHENTICATION_CREDENTIALS_REQUIRED:
    case COREWEBVIEW2_WEB_ERROR_STATUS_VALID_PROXY_AUTHENTICATION_REQUIRED:
      return {false, NetworkFailure::sign_in_required, false};
    case COREWEBVIEW2_WEB_ERROR_STATUS_UNEXPECTED_ERROR: return {false, NetworkFailure::something_went_wrong, false};
    case COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN: return {false, NetworkFailure::something_went_wrong, true};
    case COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED: break;
  }
  return {false, std::nullopt, false};
}

std::string date_of(double seconds_since_1970) {
  const auto when = std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
      std::chrono::duration<double>(seconds_since_1970)));
  return utc_timestamp(when).substr(0, 10);
}

}  // namespace

// "the certificate of "<address>" was refused (<why>): subject "...", issuer "...", valid from
// <date> to <date>; this computer's date is <date>": every text in it the server's, and quoted.
std::string WebView2WebView::certificate_refusal(ICoreWebView2ServerCertificateErrorDetectedEventArgs& args) const {
  COREWEBVIEW2_WEB_ERROR_STATUS status = COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_IS_INVALID;
  args.get_ErrorStatus(&status);
  const NavigationEnd end = navigation_end(status);
  LPWSTR uri = nullptr;
  const std::string address = SUCCEEDED(args.get_RequestUri(&uri)) ? to_utf8_lossy(take_co_text(uri)) : "";
  std::string line = concat({"nuvro: window \"", label(), "\": the certificate of ", quoted_for_log(address),
                             " was refused (", end.failure ? failure_words(*end.failure) : "certificate not trusted",
                             ")"});
  ComPtr<ICoreWebView2Certificate> certificate;
  if (SUCCEEDED(args.get_ServerCertificate(certificate.ReleaseAndGetAddressOf())) && certificate) {
    LPWSTR subject = nullptr;
    LPWSTR issuer = nullptr;
    double from = 0;
    double to = 0;
    if (SUCCEEDED(certificate->get_Subject(&subject)))
      line += ": subject " + quoted_for_log(to_utf8_lossy(take_co_text(subject)));
    if (SUCCEEDED(certificate->get_Issuer(&issuer)))
      line += ", issuer " + quoted_for_log(to_utf8_lossy(take_co_text(issuer)));
    if (SUCCEEDED(certificate->get_ValidFrom(&from)) && SUCCEEDED(certificate->get_ValidTo(&to)))
      line += ", valid from " + date_of(from) + " to " + date_of(to);
  }
  return line + "; this computer's date is " + utc_timestamp(std::chrono::system_clock::now()).substr(0, 10);
}

// The addresses of the navigations under way, by the runtime's id: a redirect keeps the id, and
// the address that was asked for is the one kept.
void WebView2WebView::navigation_started(ICoreWebView2NavigationStartingEventArgs* args) {
  UINT64 id = 0;
  LPWSTR uri = nullptr;
  BOOL redirected = FALSE;
  if (FAILED(args->get_NavigationId(&id)) || FAILED(args->get_Uri(&uri)) || !uri) return;
  const std::string address = to_utf8_lossy(take_co_text(uri));
  if (FAILED(args->get_IsRedirected(&redirected))) redirected = FALSE;
  navigations_.started(id, address, redirected != FALSE);
}

void WebView2WebView::navigation_completed(ICoreWebView2NavigationCompletedEventArgs* args) {
  UINT64 id = 0;
  if (FAILED(args->get_NavigationId(&id))) return;
  BOOL success = TRUE;
  COREWEBVIEW2_WEB_ERROR_STATUS status = COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN;
  if (FAILED(args->get_IsSuccess(&success))) return;
  NavigationEnd end{true, std::nullopt, false};
  if (!success) end = SUCCEEDED(args->get_WebErrorStatus(&status)) ? navigation_end(status) : NavigationEnd{};
  const auto decision = navigations_.completed(id, end);
  if (decision.kind == TopNavigations::Decision::Kind::offline_page) return show_offline_page(*decision.failed);
  if (decision.kind == TopNavigations::Decision::Kind::wait && host_)
    host_->post_after(TopNavigations::ambiguity_wait, [weak = weak_from_this(), id] {
      auto self = weak.lock();
      if (!self) return;
      if (auto failed = self->navigations_.waited(id)) self->show_offline_page(*failed);
    });
}

// Not from inside the runtime's handler of the navigation that failed.
void WebView2WebView::show_offline_page(const FailedNavigation& failed) {
  const auto instead = engine_->navigation_failed(failed.address, failed.failure);
  if (instead)
    post([weak = weak_from_this(), instead = to_wide(*instead)] {
      if (auto self = weak.lock(); self && self->web_view_) self->web_view_->Navigate(instead.c_str());
    });
}

// A server certificate the runtime could not verify is never got past (the navigation that met it
// has failed already, and goes to the offline page); the log says whose certificate it was and who
// issued it, so that a helpdesk sees, say, a network's inspection root that this computer lacks
// (runtimes from 1.0.1245.22 on).
Status<std::error_code> WebView2WebView::register_certificate_errors() {
  auto web_view14 = query<ICoreWebView2_14>(web_view_);
  if (!web_view14) return Done{};
  EventRegistrationToken token{};
  auto detected = make_handler<ICoreWebView2ServerCertificateErrorDetectedEventHandler>(
      [weak = weak_from_this()](ICoreWebView2*, ICoreWebView2ServerCertificateErrorDetectedEventArgs* args) {
        if (!args) return E_POINTER;
        const HRESULT refused = args->put_Action(COREWEBVIEW2_SERVER_CERTIFICATE_ERROR_ACTION_CANCEL);
        if (auto self = weak.lock(); self && self->observer_.note) self->observer_.note(self->certificate_refusal(*args));
        return refused;
      });
  return check(web_view14->add_ServerCertificateErrorDetected(detected.Get(), &token));
}

// Every navigation is allowed and stays in this web view: no command group of this program has a
// navigation hook. New windows are never opened: the request is handled without one.
Status<std::error_code> WebView2WebView::register_navigation_policy() {
  EventRegistrationToken token{};
  auto starting = make_handler<ICoreWebView2NavigationStartingEventHandler>(
      [started = bind_weak(this, &WebView2WebView::navigation_started)](
          ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
        if (args) started(args);
      });
  NUVRO_TRY(check(web_view_->add_NavigationStarting(starting.Get(), &token)));
  auto new_window = make_handler<ICoreWebView2NewWindowRequestedEventHandler>(
      [](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) {
        return args ? args->put_Handled(TRUE) : E_POINTER;
      });
  return check(web_view_->add_NewWindowRequested(new_window.Get(), &token));
}

// Messages the top-level document posts to the host; the window.ipc script that posts them is
// registered next.
Status<std::error_code> WebView2WebView::register_page_messages() {
  EventRegistrationToken token{};
  auto received = make_handler<ICoreWebView2WebMessageReceivedEventHandler>(
      [weak = weak_from_this()](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) {
        auto self = weak.lock();
        return self ? self->on_web_message(args, self->top_document_) : S_OK;
      });
  return check(web_view_->add_WebMessageReceived(received.Get(), &token));
}

// The runtime's processes: the browser process ending ends the run; the page's renderer ending is
// the engine's to handle (it reloads the page once).
Status<std::error_code> WebView2WebView::register_process_failures() {
  EventRegistrationToken token{};
  auto failed = make_handler<ICoreWebView2ProcessFailedEventHandler>(
      [failed = bind_weak(this, &WebView2WebView::on_process_failed)](ICoreWebView2*,
                                                                      ICoreWebView2ProcessFailedEventArgs* args) {
        return failed(args);
      });
  return check(web_view_->add_ProcessFailed(failed.Get(), &token));
}

namespace {

const char* reason_text(COREWEBVIEW2_PROCESS_FAILED_REASON reason) {
  switch (reason) {
    case COREWEBVIEW2_PROCESS_FAILED_REASON_UNEXPECTED: return "unexpected";
    case COREWEBVIEW2_PROCESS_FAILED_REASON_UNRESPONSIVE: return "unresponsive";
    case COREWEBVIEW2_PROCESS_FAILED_REASON_TERMINATED: return "terminated";
    case COREWEBVIEW2_PROCESS_FAILED_REASON_CRASHED: return "crashed";
    case COREWEBVIEW2_PROCESS_FAILED_REASON_LAUNCH_FAILED: return "failed to launch";
    case COREWEBVIEW2_PROCESS_FAILED_REASON_OUT_OF_MEMORY: return "out of memory";
    case COREWEBVIEW2_PROCESS_FAILED_REASON_PROFILE_DELETED: return "its profile was deleted";
  }
  return "a reason of its own";
}

// What the runtime says of a failed process (runtimes from 92 on): "crashed, exit code -1073741819,
// <its description>"; empty where it says nothing more.
int exit_code_of(ICoreWebView2ProcessFailedEventArgs* args) {
  int exit_code = 0;
  if (auto details = query<ICoreWebView2ProcessFailedEventArgs2>(args)) details->get_ExitCode(&exit_code);
  return exit_code;
}

std::string failure_details(ICoreWebView2ProcessFailedEventArgs* args) {
  auto details = query<ICoreWebView2ProcessFailedEventArgs2>(args);
  if (!details) return {};
  COREWEBVIEW2_PROCESS_FAILED_REASON reason = COREWEBVIEW2_PROCESS_FAILED_REASON_UNEXPECTED;
  int exit_code = 0;
  LPWSTR description = nullptr;
  std::string text = SUCCEEDED(details->get_Reason(&reason)) ? reason_text(reason) : "unexpected";
  if (SUCCEEDED(details->get_ExitCode(&exit_code))) text += ", exit code " + std::to_string(exit_code);
  if (SUCCEEDED(details->get_ProcessDescription(&description)) && description) {
    const std::string said = to_utf8_lossy(take_co_text(description));
    if (!said.empty()) text += ", " + quoted_for_log(said);
  }
  return text;
}

}  // namespace

HRESULT WebView2WebView::on_process_failed(ICoreWebView2ProcessFailedEventArgs* args) {
  COREWEBVIEW2_PROCESS_FAILED_KIND kind{};
  if (!args || FAILED(args->get_ProcessFailedKind(&kind))) return S_OK;
  const std::string window = "window \"" + label() + "\"";
  const std::string details = failure_details(args);
  const std::string in_parentheses = details.empty() ? "" : " (" + details + ")";
  switch (kind) {
    case COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED:
      // Under the creation, its script additions may never be answered: it ends here.
      if (creating()) return browser_ended_during_creation(details), S_OK;
      // The environment's word that the process has ended may come before this or after it.
      if (observer_.browser_ended)
        observer_.browser_ended("nuvro: the web view runtime's browser process of " + window + " ended" + in_parentheses,
                                listens_for_exit_ && !browser_exited_);
      break;
    case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED:
      // Windows' code integrity ended the renderer (STATUS_INVALID_IMAGE_HASH): a module of security
      // software injected into it has no trusted signature (WebView2Feedback #3113, #2761).
      page_stopped_by_security_ = exit_code_of(args) == static_cast<int>(0xC0000428);
      engine_->page_crashed(page_stopped_by_security_ ? "stopped by security software: " + details : details);
      break;
    case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE:
      engine_->page_unresponsive();
      break;
    default:
      if (observer_.log)
        observer_.log("nuvro: a process of the web view runtime of " + window + " ended (kind " +
                      std::to_string(static_cast<int>(kind)) + (details.empty() ? "" : ", " + details) + ")");
      // The runtime makes its GPU process again by itself; the shell counts how often.
      if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_GPU_PROCESS_EXITED && observer_.gpu_exited) observer_.gpu_exited();
      break;
  }
  return S_OK;
}

// Downloads go to the runtime's proposed path, with no dialog.
Status<std::error_code> WebView2WebView::register_downloads() {
  auto web_view4 = query<ICoreWebView2_4>(web_view_);
  if (!web_view4) return Done{};
  EventRegistrationToken token{};
  auto starting = make_handler<ICoreWebView2DownloadStartingEventHandler>(
      [weak = weak_from_this()](ICoreWebView2*, ICoreWebView2DownloadStartingEventArgs* args) {
        if (!args) return E_POINTER;
        if (auto self = weak.lock()) self->download_started(*args);
        LPWSTR path = nullptr;
        if (SUCCEEDED(args->get_ResultFilePath(&path))) args->put_ResultFilePath(take_co_text(path).c_str());
        return args->put_Handled(TRUE);
      });
  return check(web_view4->add_DownloadStarting(starting.Get(), &token));
}

// A navigation that became this download ended as a failure just before. The downloads running
// are counted until each has completed or been interrupted: no web view is made again under one.
void WebView2WebView::download_started(ICoreWebView2DownloadStartingEventArgs& args) {
  navigations_.download_started();
  ComPtr<ICoreWebView2DownloadOperation> operation;
  if (FAILED(args.get_DownloadOperation(operation.ReleaseAndGetAddressOf())) || !operation) return;
  auto ended = std::make_shared<bool>(false);
  EventRegistrationToken token{};
  auto changed = make_handler<ICoreWebView2StateChangedEventHandler>(
      [weak = weak_from_this(), ended](ICoreWebView2DownloadOperation* download, IUnknown*) {
        COREWEBVIEW2_DOWNLOAD_STATE state = COREWEBVIEW2_DOWNLOAD_STATE_IN_PROGRESS;
        auto self = weak.lock();
        if (!self || !download || FAILED(download->get_State(&state)) ||
            state == COREWEBVIEW2_DOWNLOAD_STATE_IN_PROGRESS || std::exchange(*ended, true))
          return;
        if (self->observer_.downloads_changed) self->observer_.downloads_changed(--self->downloads_running_);
      });
  if (FAILED(operation->add_StateChanged(changed.Get(), &token))) return;
  if (observer_.downloads_changed) observer_.downloads_changed(++downloads_running_);
}

// A message of the top-level document or of a frame; its answer goes to the document that sent it.
// The runtime vouches for no document's origin: the engine judges a frame's without its address.
HRESULT WebView2WebView::on_web_message(ICoreWebView2WebMessageReceivedEventArgs* args, DocumentId document) {
  if (!args) return S_OK;
  LPWSTR source = nullptr;
  LPWSTR message = nullptr;
  if (FAILED(args->get_Source(&source))) return S_OK;
  const std::wstring address = take_co_text(source);
  if (FAILED(args->TryGetWebMessageAsString(&message))) return S_OK;  // only text messages are calls
  engine_->message_received(document,
                            PageMessage{to_utf8_lossy(take_co_text(message)), to_utf8_lossy(address), std::nullopt});
  return S_OK;
}

}  // namespace nuvro::windows_platform
