// A web view's creation, step by step, and what it keeps while it lives.
#include "platform/windows/webview2_web_view.hpp"

#include "platform/windows/webview2_calls.hpp"
#include "platform/windows/webview2_environment_options.hpp"
#include "platform/windows/webview2_loader.hpp"
#include "platform/windows/wide_text.hpp"

namespace nuvro::windows_platform {

using namespace webview2;

namespace {

// The shell's handle of a web view: script execution from any thread travels to the window's.
class WebView2Handle final : public WebViewHandle {
 public:
  WebView2Handle(std::string label, std::weak_ptr<WebView2WebView> web_view, PostToWindowThread post)
      : label_(std::move(label)), web_view_(std::move(web_view)), post_(std::move(post)) {}
  const std::string& label() const override { return label_; }
  const std::string& window_label() const override { return label_; }  // a web view fills its window
  std::size_t largest_response() const override { return largest_stream_response; }
  void run_script(std::string script) override {
    // Unlike a document's handle, this one carries no document number: the script runs in whatever
    // top-level document is shown when the window's thread gets to it.
    post_([web_view = web_view_, script = std::move(script)] {
      if (auto live = web_view.lock()) live->run_script(script);
    });
  }

 private:
  std::string label_;
  std::weak_ptr<WebView2WebView> web_view_;
  PostToWindowThread post_;
};

}  // namespace

WebView2WebView::WebView2WebView(WebViewSetup setup, PostToWindowThread post, RunInBackground background,
                                 WebView2Observer observer)
    : setup_(std::move(setup)),
      post_(std::move(post)),
      background_(std::move(background)),
      observer_(std::move(observer)) {
  // Reads the member, since the parameter has been moved from by now. The filters and the parsing
  // of requests both use this list of names.
  for (const auto& [name, handler] : setup_.schemes) scheme_names_.push_back(name);
}

// The object has to be owned by a shared pointer before create runs: the callbacks take
// weak_from_this, and with an empty weak pointer they would do nothing and creation would not
// finish.
std::shared_ptr<WebView2WebView> WebView2WebView::make(WebViewSetup setup, PostToWindowThread post,
                                                       RunInBackground background, WebView2Observer observer) {
  return std::shared_ptr<WebView2WebView>(
      new WebView2WebView(std::move(setup), std::move(post), std::move(background), std::move(observer)));
}

WebView2WebView::~WebView2WebView() {
  done_ = nullptr;  // whoever destroys it during creation is not told
  release_runtime();
  // The host window goes after the controller is closed, because the controller was created inside
  // it.
  host_.reset();
}

// Returns before the web view is ready. The work goes on through environment_created,
// controller_created, one script_added for each script, and finish_creation. The callback is
// stored first because even the first step can fail and has to report it.
void WebView2WebView::create(HWND window, Theme theme, std::function<void(WebViewCreation)> done) {
  done_ = std::move(done);
  theme_ = theme;
  if (auto created = create_host(window); !created) return fail_creation(created.error());
  if (auto started = start_environment(); !started) return fail_creation(started.error());
}

void WebView2WebView::end_creation(WebViewCreation creation) {
  // The member is emptied before the callback is called, so an outcome is told at most once, even
  // if the callback leads back here.
  if (auto done = std::exchange(done_, nullptr)) done(std::move(creation));
}

std::shared_ptr<WebViewHandle> WebView2WebView::handle() {
  return std::make_shared<WebView2Handle>(label(), weak_from_this(), post_);
}

Status<WindowsError> WebView2WebView::create_host(HWND window) {
  // The top-level window's changes reach the controller through the host's subclass of it.
  std::weak_ptr<WebView2WebView> weak = weak_from_this();
  // The order of these callbacks is fixed by the struct they fill. The window can change before
  // the controller exists or after it is closed, hence the check of controller_ in the first
  // three.
  WebViewHost::ParentEvents events{
      [weak](RECT client) {
        if (auto self = weak.lock(); self && self->controller_) self->controller_->put_Bounds(client);
      },
      [weak] {
        // The runtime cannot see the parent move by itself and needs this to place its own popups
        // and dialogs.
        if (auto self = weak.lock(); self && self->controller_) self->controller_->NotifyParentWindowPositionChanged();
      },
      [weak] {
        if (auto self = weak.lock(); self && self->controller_)
          self->controller_->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
      },
      [weak] {
        // The locked pointer keeps the web view alive through both calls, even if the callback
        // lets go of the last other owner. After creation has ended, end_creation finds no
        // callback and only the release has an effect.
        if (auto self = weak.lock()) {
          self->release_runtime();
          self->end_creation({WebViewCreation::Outcome::window_gone, {}});
        }
      },
  };
  auto host = WebViewHost::create(window, setup_.settings.visible, std::move(events));
  if (!host) return Failure{host.error()};
  host_ = std::move(*host);
  return Done{};
}

Status<WindowsError> WebView2WebView::start_environment() {
  EnvironmentOptionValues values;
  values.browser_arguments = to_wide(setup_.browser_arguments);
  values.language = user_interface_language();
  values.browser_extensions = setup_.settings.browser_extensions;
  values.scroll_bar_style = setup_.settings.scroll_bar_style == ScrollBarStyle::fluent_overlay
                                ? COREWEBVIEW2_SCROLLBAR_STYLE_FLUENT_OVERLAY
                                : COREWEBVIEW2_SCROLLBAR_STYLE_DEFAULT;
  auto options = make_environment_options(std::move(values));

  std::weak_ptr<WebView2WebView> weak = weak_from_this();
  auto completed =
      Handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, HRESULT, ICoreWebView2Environment*>::make(
          [weak](HRESULT result, ICoreWebView2Environment* environment) {
            if (auto self = weak.lock()) self->environment_created(result, environment);
            return S_OK;
          });
  // The status covers only the start of the request; whether an environment came of it arrives
  // later in environment_created.
  return check(create_webview2_environment(to_wide(setup_.settings.data_folder), options.get(), completed.get()));
}

void WebView2WebView::environment_created(HRESULT result, ICoreWebView2Environment* environment) {
  if (!creating() || environment_) return;  // given up, or a second completion
  if (FAILED(result)) return fail_creation(web_view_runtime_error(result));
  if (!environment) return fail_creation(web_view_runtime_error(E_POINTER));
  environment_ = ComPtr<ICoreWebView2Environment>::share(environment);
  if (auto started = start_controller(); !started) fail_creation(started.error());
}

Status<WindowsError> WebView2WebView::start_controller() {
  // This interface is required, as private mode is set through the controller options it creates.
  // A runtime without it fails the creation instead of starting with private mode ignored.
  auto environment = environment_.query<ICoreWebView2Environment10>();
  if (!environment) return Failure{web_view_runtime_error(E_NOINTERFACE)};
  ComPtr<ICoreWebView2ControllerOptions> options;
  NUVRO_TRY(check(environment->CreateCoreWebView2ControllerOptions(options.out())));
  if (!options) return Failure{web_view_runtime_error(E_POINTER)};
  NUVRO_TRY(check(options->put_IsInPrivateModeEnabled(setup_.settings.private_mode)));
  const auto& settings = setup_.settings;
  // Runtimes before the colour option start white; the controller gets its colour again later.
  auto options3 = options.query<ICoreWebView2ControllerOptions3>();
  if (options3 && (settings.transparent || settings.background_color)) {
    // Transparency wins over a configured colour: all four channels are 0, alpha included. The
    // dereference is reached only when transparent is false, and then the condition above
    // guarantees a colour.
    const RgbaColor color = settings.transparent ? RgbaColor{0, 0, 0, 0} : *settings.background_color;
    NUVRO_TRY(check(options3->put_DefaultBackgroundColor(runtime_color(color))));
  }

  std::weak_ptr<WebView2WebView> weak = weak_from_this();
  auto completed =
      Handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, HRESULT, ICoreWebView2Controller*>::make(
          [weak](HRESULT result, ICoreWebView2Controller* controller) {
            if (auto self = weak.lock()) self->controller_created(result, controller);
            return S_OK;
          });
  return check(environment->CreateCoreWebView2ControllerWithOptions(host_->handle(), options.get(), completed.get()));
}

void WebView2WebView::controller_created(HRESULT result, ICoreWebView2Controller* controller) {
  // A completion that comes after creation was given up, or a second one, must not replace what is
  // already there.
  if (!creating() || controller_) return;
  // The steps sit in a lambda so that NUVRO_TRY returns from it alone, and every failure reaches
  // the single fail_creation below.
  auto continued = [&]() -> Status<WindowsError> {
    NUVRO_TRY(check(result));
    if (!controller) return Failure{web_view_runtime_error(E_POINTER)};
    controller_ = ComPtr<ICoreWebView2Controller>::share(controller);
    NUVRO_TRY(check(controller_->get_CoreWebView2(web_view_.out())));
    if (!web_view_) return Failure{web_view_runtime_error(E_POINTER)};
    // Size changes that came before the controller existed were skipped, so the present client
    // area of the parent is applied here.
    RECT client{};
    GetClientRect(host_->parent(), &client);
    NUVRO_TRY(check(controller_->put_Bounds(client)));
    NUVRO_TRY(apply_settings());
    // Handlers are in place before anything is navigated to, so the first page's load and messages
    // are seen.
    NUVRO_TRY(register_page_handlers());
    // The window.ipc script comes before every other script; the rest follows its registration.
    if (!setup_.scripts.empty()) return add_script(0);
    // With no scripts there is no script_added call to do these two registrations, so they happen
    // here.
    NUVRO_TRY(register_downloads());
    NUVRO_TRY(register_served_schemes());
    return finish_creation();
  }();
  if (!continued) fail_creation(continued.error());
}

// The index must be below the number of scripts; both callers check that. The result arrives in
// script_added with the same index, which is how the chain knows where it stands.
Status<WindowsError> WebView2WebView::add_script(std::size_t index) {
  std::weak_ptr<WebView2WebView> weak = weak_from_this();
  auto completed = Handler<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler, HRESULT, LPCWSTR>::make(
      [weak, index](HRESULT result, LPCWSTR) {
        if (auto self = weak.lock()) self->script_added(index, result);
        return S_OK;
      });
  return check(
      web_view_->AddScriptToExecuteOnDocumentCreated(to_wide(setup_.scripts[index].text).c_str(), completed.get()));
}

void WebView2WebView::script_added(std::size_t index, HRESULT result) {
  if (!creating()) return;
  // Each registration is awaited before the next; the served schemes follow the window.ipc script.
  auto continued = [&]() -> Status<WindowsError> {
    NUVRO_TRY(check(result));
    // Done for the first script only; repeating it would add the download and request handlers
    // once per script.
    if (index == 0) {
      NUVRO_TRY(register_downloads());
      NUVRO_TRY(register_served_schemes());
    }
    // With three scripts, completions 0 and 1 start scripts 1 and 2; at completion 2 the test is 3
    // < 3, and creation finishes.
    if (index + 1 < setup_.scripts.size()) return add_script(index + 1);
    return finish_creation();
  }();
  if (!continued) fail_creation(continued.error());
}

Status<WindowsError> WebView2WebView::finish_creation() {
  // Navigation waits until here because scripts for new documents affect only documents created
  // after their registration. An empty address skips it.
  if (!setup_.first_address.empty()) NUVRO_TRY(check(web_view_->Navigate(to_wide(setup_.first_address).c_str())));
  if (setup_.settings.visible) NUVRO_TRY(check(controller_->put_IsVisible(TRUE)));
  if (setup_.settings.focused) NUVRO_TRY(check(controller_->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC)));
  if (setup_.settings.drag_and_drop) NUVRO_TRY(take_over_file_drops());
  // Success is told last, so a failure in any step above is reported as the outcome instead.
  end_creation({WebViewCreation::Outcome::ready, {}});
  return Done{};
}

void WebView2WebView::run_script(const std::string& script) {
  // There is no web view before the controller is created or after the runtime is released;
  // scripts are then dropped.
  if (!web_view_) return;
  web_view_->ExecuteScript(
      to_wide(script).c_str(),
      Handler<ICoreWebView2ExecuteScriptCompletedHandler, HRESULT, LPCWSTR>::make([](HRESULT, LPCWSTR) {
        return S_OK;
      }).get());
}

// The close request posts this to the window's thread instead of calling it directly, so the
// controller is not closed inside its own event. The observer is told last, when runtime and host
// window are both gone.
void WebView2WebView::close_page() {
  release_runtime();
  host_.reset();
  if (observer_.gone) observer_.gone(label());
}

// Can run more than once, as when the parent window goes and the destructor follows: the maps are
// then empty and the pointers null.
void WebView2WebView::release_runtime() {
  // Answers still on their way from background threads will find no entry for their id and be
  // dropped.
  pending_requests_.clear();
  frames_.clear();
  // Close shuts the web view down explicitly; letting go of the references alone would not do so
  // while another holder remains. It has to come before the reset that empties the pointer.
  if (controller_) controller_->Close();
  web_view_.reset();
  controller_.reset();
}

}  // namespace nuvro::windows_platform
