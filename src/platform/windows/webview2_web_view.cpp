#include "platform/windows/webview2_web_view.hpp"

#include <ole2.h>

#include <algorithm>

#include "platform/windows/file_drop_target.hpp"
#include "platform/windows/web_resource_exchange.hpp"
#include "platform/windows/webview2_environment_options.hpp"
#include "platform/windows/webview2_loader.hpp"
#include "platform/windows/wide_text.hpp"
#include "shell/event_names.hpp"

namespace nuvro::windows_platform {

using namespace webview2;

namespace {

// Fails with the runtime's description when a WebView2 call fails.
Status<> check(HRESULT result) {
  if (FAILED(result)) return Failure{webview2_error(result)};
  return Done{};
}

#define NUVRO_TRY(expression)                      \
  do {                                             \
    auto status_ = (expression);                   \
    if (!status_) return Failure{status_.error()}; \
  } while (false)

// The shell's handle of a web view: script execution from any thread travels to the window's.
class WebView2Handle final : public WebViewHandle {
 public:
  WebView2Handle(std::string label, std::weak_ptr<WebView2WebView> web_view, PostToWindowThread post)
      : label_(std::move(label)), web_view_(std::move(web_view)), post_(std::move(post)) {}
  const std::string& label() const override { return label_; }
  const std::string& window_label() const override { return label_; }  // a web view fills its window
  void run_script(std::string script) override {
    post_([web_view = web_view_, script = std::move(script)] {
      if (auto live = web_view.lock()) live->run_script(script);
    });
  }

 private:
  std::string label_;
  std::weak_ptr<WebView2WebView> web_view_;
  PostToWindowThread post_;
};

COREWEBVIEW2_COLOR runtime_color(const RgbaColor& color) { return {color.alpha, color.red, color.green, color.blue}; }

boost::json::object position_json(POINT position) { return {{"x", position.x}, {"y", position.y}}; }

boost::json::array paths_json(const std::vector<std::string>& paths) {
  boost::json::array array;
  for (const auto& path : paths) array.emplace_back(path);
  return array;
}

}  // namespace

std::string webview2_error(HRESULT result) {
  return "WebView2 error: " + system_error_text(static_cast<DWORD>(result));
}

WebView2WebView::WebView2WebView(WebViewSetup setup, PostToWindowThread post, RunInBackground background,
                                 WebView2Observer observer)
    : setup_(std::move(setup)),
      post_(std::move(post)),
      background_(std::move(background)),
      observer_(std::move(observer)) {
  for (const auto& [name, handler] : setup_.schemes) scheme_names_.push_back(name);
}

std::shared_ptr<WebView2WebView> WebView2WebView::make(WebViewSetup setup, PostToWindowThread post,
                                                       RunInBackground background, WebView2Observer observer) {
  return std::shared_ptr<WebView2WebView>(
      new WebView2WebView(std::move(setup), std::move(post), std::move(background), std::move(observer)));
}

WebView2WebView::~WebView2WebView() {
  done_ = nullptr;  // whoever destroys it during creation is not told
  release_runtime();
  host_.reset();
}

void WebView2WebView::create(HWND window, Theme theme, std::function<void(WebViewCreation)> done) {
  done_ = std::move(done);
  theme_ = theme;
  // A single-threaded apartment with OLE, which drop targets need.
  OleInitialize(nullptr);
  if (auto created = create_host(window); !created)
    return end_creation({WebViewCreation::Outcome::failed, created.error()});
  if (auto started = start_environment(); !started)
    return end_creation({WebViewCreation::Outcome::failed, started.error()});
}

void WebView2WebView::end_creation(WebViewCreation creation) {
  if (auto done = std::exchange(done_, nullptr)) done(std::move(creation));
}

std::shared_ptr<WebViewHandle> WebView2WebView::handle() {
  return std::make_shared<WebView2Handle>(label(), weak_from_this(), post_);
}

Status<> WebView2WebView::create_host(HWND window) {
  // The top-level window's changes reach the controller through the host's subclass of it.
  std::weak_ptr<WebView2WebView> weak = weak_from_this();
  WebViewHost::ParentEvents events{
      [weak](RECT client) {
        if (auto self = weak.lock(); self && self->controller_) self->controller_->put_Bounds(client);
      },
      [weak] {
        if (auto self = weak.lock(); self && self->controller_) self->controller_->NotifyParentWindowPositionChanged();
      },
      [weak] {
        if (auto self = weak.lock(); self && self->controller_)
          self->controller_->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
      },
      [weak] {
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

Status<> WebView2WebView::start_environment() {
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
  return check(create_webview2_environment(to_wide(setup_.settings.data_folder), options.get(), completed.get()));
}

void WebView2WebView::environment_created(HRESULT result, ICoreWebView2Environment* environment) {
  if (!creating() || environment_) return;  // given up, or a second completion
  if (FAILED(result)) return end_creation({WebViewCreation::Outcome::failed, webview2_error(result)});
  if (!environment) return end_creation({WebViewCreation::Outcome::failed, webview2_error(E_POINTER)});
  environment_ = ComPtr<ICoreWebView2Environment>::share(environment);
  if (auto started = start_controller(); !started) end_creation({WebViewCreation::Outcome::failed, started.error()});
}

Status<> WebView2WebView::start_controller() {
  auto environment = environment_.query<ICoreWebView2Environment10>();
  if (!environment) return Failure{webview2_error(E_NOINTERFACE)};
  ComPtr<ICoreWebView2ControllerOptions> options;
  NUVRO_TRY(check(environment->CreateCoreWebView2ControllerOptions(options.out())));
  if (!options) return Failure{webview2_error(E_POINTER)};
  NUVRO_TRY(check(options->put_IsInPrivateModeEnabled(setup_.settings.private_mode)));
  const auto& settings = setup_.settings;
  // Runtimes before the colour option start white; the controller gets its colour again later.
  auto options3 = options.query<ICoreWebView2ControllerOptions3>();
  if (options3 && (settings.transparent || settings.background_color)) {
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
  if (!creating() || controller_) return;
  auto continued = [&]() -> Status<> {
    NUVRO_TRY(check(result));
    if (!controller) return Failure{webview2_error(E_POINTER)};
    controller_ = ComPtr<ICoreWebView2Controller>::share(controller);
    NUVRO_TRY(check(controller_->get_CoreWebView2(web_view_.out())));
    if (!web_view_) return Failure{webview2_error(E_POINTER)};
    RECT client{};
    GetClientRect(host_->parent(), &client);
    NUVRO_TRY(check(controller_->put_Bounds(client)));
    NUVRO_TRY(apply_settings());
    NUVRO_TRY(register_page_handlers());
    // The window.ipc script comes before every other script; the rest follows its registration.
    if (!setup_.scripts.empty()) return add_script(0);
    NUVRO_TRY(register_served_schemes());
    return finish_creation();
  }();
  if (!continued) end_creation({WebViewCreation::Outcome::failed, continued.error()});
}

Status<> WebView2WebView::apply_settings() {
  const auto& settings = setup_.settings;
  if (auto web_view13 = web_view_.query<ICoreWebView2_13>()) {  // runtimes without profiles skip this
    ComPtr<ICoreWebView2Profile> profile;
    NUVRO_TRY(check(web_view13->get_Profile(profile.out())));
    if (!profile) return Failure{webview2_error(E_POINTER)};
    NUVRO_TRY(check(profile->put_PreferredColorScheme(
        theme_ == Theme::dark ? COREWEBVIEW2_PREFERRED_COLOR_SCHEME_DARK : COREWEBVIEW2_PREFERRED_COLOR_SCHEME_LIGHT)));
  }
  if (settings.background_color && !settings.transparent) {
    auto controller2 = controller_.query<ICoreWebView2Controller2>();
    if (!controller2) return Failure{webview2_error(E_NOINTERFACE)};
    const RgbaColor& color = *settings.background_color;
    NUVRO_TRY(check(controller2->put_DefaultBackgroundColor(runtime_color(color))));
  }

  ComPtr<ICoreWebView2Settings> runtime_settings;
  NUVRO_TRY(check(web_view_->get_Settings(runtime_settings.out())));
  if (!runtime_settings) return Failure{webview2_error(E_POINTER)};
  NUVRO_TRY(check(runtime_settings->put_IsStatusBarEnabled(FALSE)));
  NUVRO_TRY(check(runtime_settings->put_AreDefaultContextMenusEnabled(TRUE)));
  NUVRO_TRY(check(runtime_settings->put_IsZoomControlEnabled(settings.zoom_hotkeys)));
  NUVRO_TRY(check(runtime_settings->put_AreDevToolsEnabled(FALSE)));
  NUVRO_TRY(check(runtime_settings->put_IsScriptEnabled(!settings.scripts_disabled)));
  // The newer settings are skipped on runtimes that lack them. Browser accelerator keys keep the
  // runtime's default: nothing in this program switches them off.
  if (settings.user_agent)
    if (auto settings2 = runtime_settings.query<ICoreWebView2Settings2>())
      NUVRO_TRY(check(settings2->put_UserAgent(to_wide(*settings.user_agent).c_str())));
  if (auto settings4 = runtime_settings.query<ICoreWebView2Settings4>())
    NUVRO_TRY(check(settings4->put_IsGeneralAutofillEnabled(settings.general_autofill)));
  if (auto settings5 = runtime_settings.query<ICoreWebView2Settings5>())
    NUVRO_TRY(check(settings5->put_IsPinchZoomEnabled(settings.zoom_hotkeys)));
  if (auto settings6 = runtime_settings.query<ICoreWebView2Settings6>())
    NUVRO_TRY(check(settings6->put_IsSwipeNavigationEnabled(FALSE)));
  if (auto settings9 = runtime_settings.query<ICoreWebView2Settings9>())
    NUVRO_TRY(check(settings9->put_IsNonClientRegionSupportEnabled(TRUE)));
  return Done{};
}

Status<> WebView2WebView::register_page_handlers() {
  std::weak_ptr<WebView2WebView> weak = weak_from_this();
  EventRegistrationToken token{};

  // A page calling window.close() loses its web view; the top-level window stays, empty.
  NUVRO_TRY(check(web_view_->add_WindowCloseRequested(
      Handler<ICoreWebView2WindowCloseRequestedEventHandler, ICoreWebView2*, IUnknown*>::make([weak, post = post_](
                                                                                                  ICoreWebView2*,
                                                                                                  IUnknown*) {
        post([weak] {
          if (auto self = weak.lock()) self->close_page();
        });
        return S_OK;
      }).get(),
      &token)));

  NUVRO_TRY(check(web_view_->add_ContentLoading(
      Handler<ICoreWebView2ContentLoadingEventHandler, ICoreWebView2*, ICoreWebView2ContentLoadingEventArgs*>::make(
          [weak](ICoreWebView2*, ICoreWebView2ContentLoadingEventArgs*) {
            if (auto self = weak.lock()) self->report_page_load(PageLoad::started);
            return S_OK;
          })
          .get(),
      &token)));
  NUVRO_TRY(check(web_view_->add_NavigationCompleted(
      Handler<ICoreWebView2NavigationCompletedEventHandler, ICoreWebView2*,
              ICoreWebView2NavigationCompletedEventArgs*>::make([weak](ICoreWebView2*,
                                                                       ICoreWebView2NavigationCompletedEventArgs*) {
        if (auto self = weak.lock()) self->report_page_load(PageLoad::finished);
        return S_OK;
      }).get(),
      &token)));

  // No command group of this program has a navigation hook: every navigation is allowed and
  // stays in this web view.
  NUVRO_TRY(check(web_view_->add_NavigationStarting(
      Handler<ICoreWebView2NavigationStartingEventHandler, ICoreWebView2*,
              ICoreWebView2NavigationStartingEventArgs*>::make([](ICoreWebView2*,
                                                                  ICoreWebView2NavigationStartingEventArgs*) {
        return S_OK;
      }).get(),
      &token)));

  // New windows are never opened: the request is handled without one.
  NUVRO_TRY(check(web_view_->add_NewWindowRequested(
      Handler<ICoreWebView2NewWindowRequestedEventHandler, ICoreWebView2*,
              ICoreWebView2NewWindowRequestedEventArgs*>::make([](ICoreWebView2*,
                                                                  ICoreWebView2NewWindowRequestedEventArgs* args) {
        return args ? args->put_Handled(TRUE) : E_POINTER;
      }).get(),
      &token)));

  // The host window's posted work needs no registration: its subclass runs it.

  return check(web_view_->add_WebMessageReceived(
      Handler<ICoreWebView2WebMessageReceivedEventHandler, ICoreWebView2*,
              ICoreWebView2WebMessageReceivedEventArgs*>::make([weak](ICoreWebView2*,
                                                                      ICoreWebView2WebMessageReceivedEventArgs* args) {
        auto self = weak.lock();
        return self ? self->on_web_message(args) : S_OK;
      }).get(),
      &token));
}

Status<> WebView2WebView::register_served_schemes() {
  std::weak_ptr<WebView2WebView> weak = weak_from_this();
  EventRegistrationToken token{};

  // Downloads go to the runtime's proposed path, with no dialog.
  if (auto web_view4 = web_view_.query<ICoreWebView2_4>())
    NUVRO_TRY(check(web_view4->add_DownloadStarting(
        Handler<ICoreWebView2DownloadStartingEventHandler, ICoreWebView2*,
                ICoreWebView2DownloadStartingEventArgs*>::make([](ICoreWebView2*,
                                                                  ICoreWebView2DownloadStartingEventArgs* args) {
          if (!args) return E_POINTER;
          LPWSTR path = nullptr;
          if (SUCCEEDED(args->get_ResultFilePath(&path))) args->put_ResultFilePath(take_co_text(path).c_str());
          return args->put_Handled(TRUE);
        }).get(),
        &token)));

  auto web_view22 = web_view_.query<ICoreWebView2_22>();
  for (const auto& name : scheme_names_) {
    const std::wstring filter = to_wide(std::string(served_scheme(setup_.settings.https_scheme)) + "://" + name + ".*");
    NUVRO_TRY(check(
        web_view22 ? web_view22->AddWebResourceRequestedFilterWithRequestSourceKinds(
                         filter.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL,
                         COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_ALL)
                   : web_view_->AddWebResourceRequestedFilter(filter.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL)));
  }
  return check(web_view_->add_WebResourceRequested(
      Handler<ICoreWebView2WebResourceRequestedEventHandler, ICoreWebView2*,
              ICoreWebView2WebResourceRequestedEventArgs*>::make([weak](ICoreWebView2*,
                                                                        ICoreWebView2WebResourceRequestedEventArgs*
                                                                            args) {
        auto self = weak.lock();
        return self ? self->on_web_resource_requested(args) : S_OK;
      }).get(),
      &token));
}

Status<> WebView2WebView::add_script(std::size_t index) {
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
  auto continued = [&]() -> Status<> {
    NUVRO_TRY(check(result));
    if (index == 0) NUVRO_TRY(register_served_schemes());
    if (index + 1 < setup_.scripts.size()) return add_script(index + 1);
    return finish_creation();
  }();
  if (!continued) end_creation({WebViewCreation::Outcome::failed, continued.error()});
}

Status<> WebView2WebView::finish_creation() {
  if (!setup_.first_address.empty()) NUVRO_TRY(check(web_view_->Navigate(to_wide(setup_.first_address).c_str())));
  if (setup_.settings.visible) NUVRO_TRY(check(controller_->put_IsVisible(TRUE)));
  if (setup_.settings.focused) NUVRO_TRY(check(controller_->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC)));
  if (setup_.settings.drag_and_drop) NUVRO_TRY(take_over_file_drops());
  end_creation({WebViewCreation::Outcome::ready, {}});
  return Done{};
}

Status<> WebView2WebView::take_over_file_drops() {
  if (auto controller4 = controller_.query<ICoreWebView2Controller4>())
    NUVRO_TRY(check(controller4->put_AllowExternalDrop(FALSE)));

  std::weak_ptr<WebView2WebView> weak = weak_from_this();
  const std::string label = setup_.settings.label;
  auto raise = [weak, label](std::string_view event, boost::json::value payload) {
    auto self = weak.lock();
    if (self && self->observer_.raise) self->observer_.raise(event, payload, EventScope::to_label(label));
  };
  struct Registration {
    FileDropEvents events;
    HRESULT result = S_OK;
  } registration{
      FileDropEvents{
          [raise](const std::vector<std::string>& paths, POINT position) {
            raise(event_names::drag_enter,
                  boost::json::object{{"paths", paths_json(paths)}, {"position", position_json(position)}});
          },
          [raise](POINT position) {
            raise(event_names::drag_over, boost::json::object{{"position", position_json(position)}});
          },
          [raise](const std::vector<std::string>& paths, POINT position) {
            raise(event_names::drag_drop,
                  boost::json::object{{"paths", paths_json(paths)}, {"position", position_json(position)}});
          },
          [raise] { raise(event_names::drag_leave, nullptr); },
      },
  };
  EnumChildWindows(
      host_->handle(),
      [](HWND child, LPARAM data) -> BOOL {
        auto& registration = *reinterpret_cast<Registration*>(data);
        RevokeDragDrop(child);
        auto* target = new FileDropTarget(child, registration.events);
        const HRESULT result = RegisterDragDrop(child, target);
        target->Release();  // the registration holds it
        if (FAILED(result)) registration.result = result;
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&registration));
  return check(registration.result);
}

void WebView2WebView::run_script(const std::string& script) {
  if (!web_view_) return;
  web_view_->ExecuteScript(
      to_wide(script).c_str(),
      Handler<ICoreWebView2ExecuteScriptCompletedHandler, HRESULT, LPCWSTR>::make([](HRESULT, LPCWSTR) {
        return S_OK;
      }).get());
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

HRESULT WebView2WebView::on_web_resource_requested(ICoreWebView2WebResourceRequestedEventArgs* args) {
  if (!args || !environment_ || !host_) return S_OK;
  ComPtr<ICoreWebView2WebResourceRequest> request;
  if (FAILED(args->get_Request(request.out())) || !request) return S_OK;
  auto served = served_request(request.get(), scheme_names_, setup_.settings.https_scheme);
  if (!served) return S_OK;
  const auto scheme = std::find_if(setup_.schemes.begin(), setup_.schemes.end(),
                                   [&](const auto& entry) { return entry.first == served->scheme; });
  if (scheme == setup_.schemes.end()) return S_OK;

  ComPtr<ICoreWebView2Deferral> deferral;
  if (FAILED(args->GetDeferral(deferral.out())) || !deferral) return S_OK;
  // The request is taken apart here and served on a background thread. The runtime's objects stay
  // on this thread; the answer comes back to it, where the response is set and the deferral
  // completed, once.
  const std::uint64_t id = ++next_request_;
  pending_requests_.emplace(
      id, PendingRequest{ComPtr<ICoreWebView2WebResourceRequestedEventArgs>::share(args), std::move(deferral)});
  std::weak_ptr<WebView2WebView> weak = weak_from_this();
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
  if (pending == pending_requests_.end()) return;
  if (environment_)
    if (auto runtime = runtime_response(environment_.get(), response))
      pending->second.args->put_Response(runtime->get());
  pending->second.deferral->Complete();
  pending_requests_.erase(pending);
}

void WebView2WebView::close_page() {
  release_runtime();
  host_.reset();
  if (observer_.gone) observer_.gone(label());
}

void WebView2WebView::release_runtime() {
  pending_requests_.clear();
  if (controller_) controller_->Close();
  web_view_.reset();
  controller_.reset();
}

}  // namespace nuvro::windows_platform
