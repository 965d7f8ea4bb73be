#include "platform/windows/windows_run_loop.hpp"

#include "platform/windows/dpi.hpp"
#include "platform/windows/missing_runtime_notice.hpp"
#include "platform/windows/user_environment.hpp"
#include "platform/windows/webview2_loader.hpp"
#include "platform/windows/wide_text.hpp"
#include "shell/missing_runtime_notice.hpp"
#include "shell/shell_events.hpp"
#include "shell/web_view_setup.hpp"

namespace nuvro::windows_platform {
namespace {

constexpr wchar_t message_window_class[] = L"Nuvro Run Loop";
using Work = std::function<void()>;

}  // namespace

UINT run_loop_work_message() {
  static const UINT message = RegisterWindowMessageW(L"Nuvro.RunLoop.PostedWork");
  return message;
}

WindowsRunLoop::WindowsRunLoop(std::shared_ptr<ShellManager> shell, std::ostream& diagnostics)
    : shell_(std::move(shell)), diagnostics_(diagnostics) {}

Result<std::unique_ptr<WindowsRunLoop>, ShellError> WindowsRunLoop::create(std::shared_ptr<ShellManager> shell,
                                                                           std::ostream& diagnostics) {
  become_dpi_aware();
  std::unique_ptr<WindowsRunLoop> loop(new WindowsRunLoop(std::move(shell), diagnostics));

  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof window_class;
  window_class.lpfnWndProc = message_window_procedure;
  window_class.hInstance = GetModuleHandleW(nullptr);
  window_class.lpszClassName = message_window_class;
  if (!RegisterClassExW(&window_class) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
    return Failure{ShellError::runtime(system_error_text(GetLastError()))};
  loop->message_window_ = CreateWindowExW(0, message_window_class, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                          GetModuleHandleW(nullptr), nullptr);
  if (!loop->message_window_ || !run_loop_work_message())
    return Failure{ShellError::runtime(system_error_text(GetLastError()))};

  loop->runtime_available_ = available_webview2_version().ok();
  return loop;
}

WindowsRunLoop::~WindowsRunLoop() {
  web_views_.clear();
  windows_.clear();
  if (message_window_) DestroyWindow(message_window_);
}

LRESULT CALLBACK WindowsRunLoop::message_window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == run_loop_work_message() && message != 0) {
    std::unique_ptr<Work> work(reinterpret_cast<Work*>(lparam));
    if (work && *work) (*work)();
    return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

int WindowsRunLoop::run(EventHandler handler) {
  handler_ = std::move(handler);
  post([this] { handler_({RunEvent::Kind::ready, std::nullopt}); });
  MSG message{};
  while (!stopping_) {
    const BOOL got = GetMessageW(&message, nullptr, 0, 0);
    if (got == 0) {  // the quit message ends the run like the last window does
      if (!exiting_) {
        exiting_ = true;
        handler_({RunEvent::Kind::exit_requested, std::nullopt});
      }
      break;
    }
    if (got == -1) {
      diagnostics_ << "the message loop failed: " << system_error_text(GetLastError()) << std::endl;
      return 1;
    }
    if (message_hook_ && message_hook_(message)) continue;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  if (quit_code_) return *quit_code_;
  handler_({RunEvent::Kind::exit, std::nullopt});
  return 0;
}

void WindowsRunLoop::wake() { PostMessageW(message_window_, WM_NULL, 0, 0); }

void WindowsRunLoop::quit(int exit_code) {
  quit_code_ = exit_code;
  stopping_ = true;
  wake();
}

void WindowsRunLoop::post(std::function<void()> work) {
  auto boxed = std::make_unique<Work>(std::move(work));
  if (PostMessageW(message_window_, run_loop_work_message(), 0, reinterpret_cast<LPARAM>(boxed.get())))
    boxed.release();  // the message window owns it now
}

void WindowsRunLoop::create_window(const WindowEntry& entry, std::function<void(Status<ShellError>)> done) {
  const std::string label = entry.label;
  WindowObserver observer{
      [this, label](std::string_view event, const boost::json::value& payload) {
        raise_event(*shell_, event, payload, EventScope::to_window(label));
      },
      [this, label] { return shell_->event_listeners().keeps_window_open(label); },
      [this, label] { window_destroyed(label); },
  };
  auto window = MainWindow::create(entry, shell_->default_window_icon(), std::move(observer));
  if (!window) return done(Failure{ShellError::runtime(window.error())});
  const MainWindow& created = **window;
  windows_[label] = std::move(*window);
  raise_event(*shell_, "bexil://window-created", boost::json::object{{"label", label}}, EventScope::to_everyone());

  // The web view: without a runtime the user is told, and the window cannot be used.
  if (!runtime_available_) {
    show_missing_runtime_notice();
    return done(Failure{ShellError::runtime(std::string(missing_runtime_error))});
  }
  if (auto started = start_web_view(entry, created, done); !started) done(Failure{started.error()});
}

Status<ShellError> WindowsRunLoop::start_web_view(const WindowEntry& entry, const MainWindow& window,
                                                  std::function<void(Status<ShellError>)> done) {
  auto local_app_data = local_app_data_folder();
  if (!local_app_data) return Failure{ShellError::runtime(local_app_data.error())};
  // The loader's overrides (WEBVIEW2_USER_DATA_FOLDER and the others) apply at the hand-over;
  // only the shell's own variable is read here.
  WebViewEnvironment environment{*local_app_data, environment_variable("BEXIL_WEBVIEW_AUTOMATION"), std::nullopt};
  auto setup = web_view_setup_for(shell_, entry, environment, diagnostics_);
  if (!setup) return Failure{ShellError::runtime("failed to create webview: " + setup.error())};
  if (auto created = create_folder(setup->settings.data_folder); !created)
    return Failure{ShellError::runtime(created.error())};

  const std::string label = entry.label;
  auto web_view = WebView2WebView::make(
      std::move(*setup), [this](std::function<void()> work) { post(std::move(work)); },
      [this](std::function<void()> work) { pool_.submit(std::move(work)); },
      WebView2Observer{[this](std::string_view event, const boost::json::value& payload, const EventScope& scope) {
        raise_event(*shell_, event, payload, scope);
      }});
  web_views_[label] = web_view;
  // Creation goes on from the runtime's completions, on this loop. A window closed before its
  // web view is ready ends the creation without an error; the run then ends as for any window.
  web_view->create(window.handle(), window.theme(), [this, label, done = std::move(done)](WebViewCreation creation) {
    post([this, label, done, creation = std::move(creation)] {
      switch (creation.outcome) {
        case WebViewCreation::Outcome::failed:
          return done(Failure{ShellError::runtime("failed to create webview: " + creation.error)});
        case WebViewCreation::Outcome::window_gone:
          return done(Done{});
        case WebViewCreation::Outcome::ready:
          break;
      }
      const auto web_view = web_views_.find(label);
      if (web_view == web_views_.end()) return done(Done{});  // its window went in the meantime
      shell_->web_views().add(web_view->second->handle());
      raise_event(*shell_, "bexil://webview-created", boost::json::object{{"label", label}}, EventScope::to_everyone());
      done(Done{});
    });
  });
  return Done{};
}

void WindowsRunLoop::window_destroyed(const std::string& label) {
  // Called from inside the window's own procedure: the record goes once the message is done.
  post([this, label] {
    shell_->web_views().remove(label);
    shell_->event_listeners().forget_web_view(label);
    web_views_.erase(label);
    if (!windows_.erase(label) || !windows_.empty() || exiting_) return;
    exiting_ = true;
    handler_({RunEvent::Kind::exit_requested, std::nullopt});
    stopping_ = true;  // nothing in this program holds the exit back
  });
}

void WindowsRunLoop::release_windows() {
  exiting_ = true;
  web_views_.clear();
  windows_.clear();
}

}  // namespace nuvro::windows_platform
