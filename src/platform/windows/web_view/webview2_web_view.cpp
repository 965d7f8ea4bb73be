// A web view's creation, step by step, and what it keeps while it lives.
#include "platform/windows/web_view/webview2_web_view.hpp"

#include "base/text.hpp"
#include "base/weak_binding.hpp"
#include "platform/windows/loader/webview2_environment_options.hpp"
#include "platform/windows/loader/webview2_loader.hpp"
#include "platform/windows/web_view/unresponsive_page_question.hpp"
#include "platform/windows/web_view/webview2_calls.hpp"
#include "platform/windows/wide_text.hpp"

namespace nuvro::windows_platform {

using namespace webview2;

WebView2WebView::WebView2WebView(std::shared_ptr<WebViewEngine> engine, WebView2Observer observer,
                                 std::shared_ptr<std::atomic<HWND>> host_window)
    : engine_(std::move(engine)), observer_(std::move(observer)), host_window_(std::move(host_window)) {}

std::shared_ptr<WebView2WebView> WebView2WebView::make(std::shared_ptr<WebViewEngine> engine,
                                                       WebView2Observer observer,
                                                       std::shared_ptr<std::atomic<HWND>> host_window) {
  std::shared_ptr<WebView2WebView> web_view(
      new WebView2WebView(std::move(engine), std::move(observer), std::move(host_window)));
  web_view->engine_->attach(*web_view);
  return web_view;
}

WebView2WebView::~WebView2WebView() {
  done_ = nullptr;  // whoever destroys it during creation is not told
  release_runtime();
  drop_host();
}

void WebView2WebView::drop_host() {
  if (host_window_) host_window_->store(nullptr);
  host_.reset();
}

void WebView2WebView::post(Task work) const {
  if (host_) WebViewHost::post_to(host_->handle(), std::move(work));
}

void WebView2WebView::create(HWND window, Theme theme, std::function<void(WebViewCreation)> done) {
  done_ = std::move(done);
  theme_ = theme;
  if (auto created = create_host(window); !created) return fail_creation(created.error());
  if (auto started = start_environment(); !started) return fail_creation(started.error());
}

void WebView2WebView::end_creation(WebViewCreation creation) {
  // A step that failed because the browser process had ended: the environment said so, or the
  // runtime's web view answered as a closed one does (WebView2Feedback #511: calls fail with
  // HRESULT_FROM_WIN32(ERROR_INVALID_STATE) once its browser is gone).
  if (creation.outcome == WebViewCreation::Outcome::failed && creation.error &&
      (browser_exited_ ||
       (controller_ && creation.error->code().value() == static_cast<int>(HRESULT_FROM_WIN32(ERROR_INVALID_STATE)))))
    return browser_ended_during_creation("");
  if (auto done = std::exchange(done_, nullptr)) done(std::move(creation));
}

void WebView2WebView::browser_ended_during_creation(const std::string& details) {
  end_creation(WebViewCreation::browser_ended(
      "nuvro: the web view runtime's browser process of window \"" + label() +
          "\" ended while its web view was being made" + (details.empty() ? "" : " (" + details + ")"),
      listens_for_exit_ && !browser_exited_));
}

Status<std::error_code> WebView2WebView::create_host(HWND window) {
  // The top-level window's changes reach the controller through the host's subclass of it.
  WebViewHost::ParentEvents events{
      bind_weak(this,
                [](WebView2WebView& self, RECT client) {
                  if (self.controller_) self.controller_->put_Bounds(client);
                }),
      bind_weak(this,
                [](WebView2WebView& self) {
                  if (self.controller_) self.controller_->NotifyParentWindowPositionChanged();
                }),
      bind_weak(this,
                [](WebView2WebView& self) {
                  if (self.controller_) self.controller_->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
                }),
      bind_weak(this,
                [](WebView2WebView& self) {
                  self.release_runtime();
                  self.end_creation(WebViewCreation::window_gone());
                }),
      bind_weak(this, [](WebView2WebView& self) { self.window_minimized(true); }),
      bind_weak(this, [](WebView2WebView& self) { self.window_minimized(false); }),
      bind_weak(this, [](WebView2WebView& self, bool active) { self.window_activated(active); }),
  };
  auto host = WebViewHost::create(window, engine_->settings().visible, std::move(events));
  if (!host) return Failure{host.error()};
  host_ = std::move(*host);
  if (host_window_) host_window_->store(host_->handle());
  return Done{};
}

// Minimised, the web view is hidden, so that the runtime throttles the page and trims its caches,
// and asks for little memory while the page's scripts and connections go on (runtimes without
// ICoreWebView2_19 only hide it); restored, both come back. Its size stays as it was.
void WebView2WebView::window_activated(bool active) {
  active_ = active;
  if (observer_.quiet_changed) observer_.quiet_changed(minimized_ || !active_);
}

std::string WebView2WebView::current_address() const {
  LPWSTR source = nullptr;
  if (!web_view_ || FAILED(web_view_->get_Source(&source))) return {};
  return to_utf8_lossy(take_co_text(source));
}

void WebView2WebView::window_minimized(bool minimized) {
  minimized_ = minimized;  // a web view still being made takes it when it is done
  if (observer_.quiet_changed) observer_.quiet_changed(minimized_ || !active_);
  if (!controller_ || creating()) return;
  auto web_view19 = query<ICoreWebView2_19>(web_view_);
  if (minimized) {
    controller_->put_IsVisible(FALSE);
    if (web_view19) web_view19->put_MemoryUsageTargetLevel(COREWEBVIEW2_MEMORY_USAGE_TARGET_LEVEL_LOW);
  } else {
    if (web_view19) web_view19->put_MemoryUsageTargetLevel(COREWEBVIEW2_MEMORY_USAGE_TARGET_LEVEL_NORMAL);
    if (engine_->settings().visible) controller_->put_IsVisible(TRUE);
  }
}

Status<std::error_code> WebView2WebView::start_environment() {
  const WebViewSettings& settings = engine_->settings();
  EnvironmentOptionValues values;
  values.browser_arguments = to_wide(engine_->browser_arguments());
  values.language = user_interface_language();
  values.browser_extensions = settings.browser_extensions;
  values.scroll_bar_style = settings.scroll_bar_style == ScrollBarStyle::fluent_overlay
                                ? COREWEBVIEW2_SCROLLBAR_STYLE_FLUENT_OVERLAY
                                : COREWEBVIEW2_SCROLLBAR_STYLE_DEFAULT;
  auto options = make_environment_options(std::move(values));
  auto completed = make_handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
      bind_weak(this, &WebView2WebView::environment_created));
  return create_webview2_environment(to_wide(settings.data_folder), options.Get(), completed.Get());
}

void WebView2WebView::environment_created(HRESULT result, ICoreWebView2Environment* environment) {
  if (!creating() || environment_) return;  // given up, or a second completion
  if (FAILED(result)) return fail_creation(web_view_runtime_error(result));
  if (!environment) return fail_creation(web_view_runtime_error(E_POINTER));
  environment_ = environment;
  listen_for_browser_exit();
  listen_for_new_runtime();
  // Where the runtime writes its own crash dumps, for whoever reads the log (runtimes from 110 on).
  if (auto environment11 = query<ICoreWebView2Environment11>(environment_); environment11 && observer_.note) {
    LPWSTR folder = nullptr;
    if (SUCCEEDED(environment11->get_FailureReportFolderPath(&folder)) && folder)
      observer_.note("web view runtime crash dumps: " + to_utf8_lossy(take_co_text(folder)));
  }
  if (auto started = start_controller(); !started) fail_creation(started.error());
}

// The environment says when its browser process has ended, and so let go of the data folder, in no
// fixed order with the web view's own word that it failed (runtimes from 93 on).
void WebView2WebView::listen_for_browser_exit() {
  auto environment5 = query<ICoreWebView2Environment5>(environment_);
  if (!environment5) return;
  EventRegistrationToken token{};
  auto exited = make_handler<ICoreWebView2BrowserProcessExitedEventHandler>(
      [weak = weak_from_this()](ICoreWebView2Environment*, ICoreWebView2BrowserProcessExitedEventArgs* args) {
        auto self = weak.lock();
        if (!self || self->browser_exited_) return S_OK;
        self->browser_exited_ = true;
        COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND kind = COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND_NORMAL;
        UINT32 process = 0;
        if (args) {
          args->get_BrowserProcessExitKind(&kind);
          args->get_BrowserProcessId(&process);
        }
        if (self->observer_.note)
          self->observer_.note("the web view runtime's browser process " + std::to_string(process) + " of window \"" +
                               self->label() + "\" has ended" +
                               (kind == COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND_FAILED ? " (failed)" : ""));
        if (!self->creating() && self->observer_.browser_exited) self->observer_.browser_exited();
        return S_OK;
      });
  listens_for_exit_ = SUCCEEDED(environment5->add_BrowserProcessExited(exited.Get(), &token));
}

// The runtime says when a newer version of it has been installed, whose updater may remove the
// running version's files later. The running one stays until its browser process ends; the web
// view made after that (the recovery's) finds the runtime again, and so takes the newer one.
void WebView2WebView::listen_for_new_runtime() {
  EventRegistrationToken token{};
  auto announced = make_handler<ICoreWebView2NewBrowserVersionAvailableEventHandler>(
      [weak = weak_from_this()](ICoreWebView2Environment* environment, IUnknown*) {
        auto self = weak.lock();
        if (!self || !self->observer_.note) return S_OK;
        std::string running = "an older version";
        LPWSTR version = nullptr;
        if (environment && SUCCEEDED(environment->get_BrowserVersionString(&version)) && version)
          running = quoted_for_log(to_utf8_lossy(take_co_text(version)));
        const auto installed = available_webview2_version();
        self->observer_.note("a newer web view runtime is installed (" +
                             (installed ? to_utf8_lossy(*installed) : std::string("its version unknown")) + ") while " +
                             running + " runs; the web view takes it when it is next made, after the runtime's " +
                             "browser process has ended");
        if (self->observer_.newer_runtime) self->observer_.newer_runtime();
        return S_OK;
      });
  environment_->add_NewBrowserVersionAvailable(announced.Get(), &token);
}

Status<std::error_code> WebView2WebView::start_controller() {
  auto environment = query<ICoreWebView2Environment10>(environment_);
  if (!environment) return Failure{web_view_runtime_error(E_NOINTERFACE)};
  ComPtr<ICoreWebView2ControllerOptions> options;
  NUVRO_TRY(check(environment->CreateCoreWebView2ControllerOptions(options.ReleaseAndGetAddressOf())));
  if (!options) return Failure{web_view_runtime_error(E_POINTER)};
  const WebViewSettings& settings = engine_->settings();
  NUVRO_TRY(check(options->put_IsInPrivateModeEnabled(settings.private_mode)));
  // Runtimes before the colour option start white; the controller gets its colour again later.
  auto options3 = query<ICoreWebView2ControllerOptions3>(options);
  if (options3 && (settings.transparent || settings.background_color)) {
    const RgbaColor color = settings.transparent ? RgbaColor{0, 0, 0, 0} : *settings.background_color;
    NUVRO_TRY(check(options3->put_DefaultBackgroundColor(runtime_color(color))));
  }
  auto completed = make_handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
      bind_weak(this, &WebView2WebView::controller_created));
  return check(environment->CreateCoreWebView2ControllerWithOptions(host_->handle(), options.Get(), completed.Get()));
}

void WebView2WebView::controller_created(HRESULT result, ICoreWebView2Controller* controller) {
  if (!creating() || controller_) return;
  auto continued = [&]() -> Status<std::error_code> {
    NUVRO_TRY(check(result));
    if (!controller) return Failure{web_view_runtime_error(E_POINTER)};
    controller_ = controller;
    NUVRO_TRY(check(controller_->get_CoreWebView2(web_view_.ReleaseAndGetAddressOf())));
    if (!web_view_) return Failure{web_view_runtime_error(E_POINTER)};
    RECT client{};
    GetClientRect(host_->parent(), &client);
    NUVRO_TRY(check(controller_->put_Bounds(client)));
    NUVRO_TRY(apply_settings());
    NUVRO_TRY(register_page_handlers());
    return Done{};
  }();
  if (!continued) return fail_creation(continued.error());
  // The web view's initial document; the engine then registers the scripts and the served
  // schemes, and navigates.
  top_document_ = engine_->document_started(true);
  engine_->prepare(bind_weak(this, &WebView2WebView::prepared));
}

void WebView2WebView::prepared(Status<ShellError> prepared) {
  if (!creating()) return;
  if (!prepared) return end_creation(WebViewCreation::failed(prepared.error()));
  if (auto finished = finish_creation(); !finished) fail_creation(finished.error());
}

Status<std::error_code> WebView2WebView::finish_creation() {
  const WebViewSettings& settings = engine_->settings();
  // A window minimised while its web view was being made (started minimised, or by the user
  // during a slow start) keeps it hidden and light until it is restored.
  if (minimized_ || IsIconic(host_->parent())) {
    minimized_ = true;
    NUVRO_TRY(check(controller_->put_IsVisible(FALSE)));  // a new controller may show itself
    if (auto web_view19 = query<ICoreWebView2_19>(web_view_))
      web_view19->put_MemoryUsageTargetLevel(COREWEBVIEW2_MEMORY_USAGE_TARGET_LEVEL_LOW);
  } else if (settings.visible) {
    NUVRO_TRY(check(controller_->put_IsVisible(TRUE)));
  }
  if (settings.focused) NUVRO_TRY(check(controller_->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC)));
  if (settings.drag_and_drop) NUVRO_TRY(take_over_file_drops());
  end_creation(WebViewCreation::ready());
  return Done{};
}

void WebView2WebView::add_script(const std::string& script, Completion done) {
  auto failed = [&](HRESULT result) {
    done(Failure{creation_error(web_view_runtime_error(result))});
  };
  if (!web_view_) return failed(E_POINTER);
  auto completed = make_handler<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>(
      [weak = weak_from_this(), done](HRESULT result, LPCWSTR) {
        if (weak.expired()) return;
        if (FAILED(result))
          return done(Failure{creation_error(web_view_runtime_error(result))});
        done(Done{});
      });
  if (const HRESULT added = web_view_->AddScriptToExecuteOnDocumentCreated(to_wide(script).c_str(), completed.Get());
      FAILED(added))
    failed(added);
}

void WebView2WebView::navigate(const std::string& address, Completion done) {
  if (!web_view_) return done(Failure{creation_error(web_view_runtime_error(E_POINTER))});
  if (auto navigated = check(web_view_->Navigate(to_wide(address).c_str())); !navigated)
    return done(Failure{creation_error(navigated.error())});
  done(Done{});
}

void WebView2WebView::reload() {
  if (web_view_) web_view_->Reload();
}

// Not from inside the runtime's handler that reported it: the dialog runs a message loop of its
// own, owned by the top-level window.
void WebView2WebView::ask_wait_or_reload(std::function<void(bool reload)> answered) {
  post([weak = weak_from_this(), answered = std::move(answered)] {
    auto self = weak.lock();
    if (!self || !self->host_) return;
    const HWND owner = self->host_->parent();
    answered(ask_wait_or_reload_page(owner));
  });
}

bool WebView2WebView::release_for_remaking() {
  done_ = nullptr;
  release_runtime();  // the environment stays, to say when its browser process has ended
  return listens_for_exit_ && !browser_exited_;
}

void WebView2WebView::close_page() {
  release_runtime();
  drop_host();
  if (observer_.gone) observer_.gone(label());
}

void WebView2WebView::release_runtime() {
  engine_->detach();
  pending_requests_.clear();
  frames_.clear();
  give_back_file_drops();
  if (controller_) controller_->Close();
  web_view_.Reset();
  controller_.Reset();
}

}  // namespace nuvro::windows_platform
