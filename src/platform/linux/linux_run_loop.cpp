#include "platform/linux/linux_run_loop.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>

#include <boost/asio/post.hpp>

#include "bridge/event_names.hpp"
#include "platform/linux/browser/missing_runtime_dialog.hpp"
#include "platform/linux/running_copy.hpp"
#include "platform/linux/user_folders.hpp"
#include "shell/missing_runtime_notice.hpp"
#include "shell/run_shell.hpp"
#include "shell/window_placement.hpp"

namespace nuvro::linux_platform {
namespace asio = boost::asio;

namespace {

// What the layer itself asks of the browser, whatever the web view's own arguments are.
std::vector<std::string> layer_arguments(const std::string& data_folder, const WindowEntry& entry, bool incognito) {
  const InnerSize size = physical_inner_size(entry.width, entry.height, 1);
  std::vector<std::string> arguments = {
      "--remote-debugging-pipe",
      "--user-data-dir=" + data_folder,
      "--no-first-run",
      "--no-default-browser-check",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
      "--disable-default-apps",
      "--password-store=basic",
      "--overscroll-history-navigation=0",
      "--test-type",
      "--window-size=" + std::to_string(size.width) + "," + std::to_string(size.height),
      "--app=data:text/html,<title>" + entry.title + "</title>",
  };
  if (incognito) arguments.emplace_back("--incognito");
  // Chromium's sandbox cannot run as root; it refuses to start there unless told to go without.
  if (geteuid() == 0) arguments.emplace_back("--no-sandbox");
  return arguments;
}

// Chromium lets one browser process use a data folder; a live one leaves its "host-pid" lock.
bool data_folder_in_use(const std::string& data_folder) {
  std::error_code error;
  const auto lock = std::filesystem::read_symlink(std::filesystem::path(data_folder) / "SingletonLock", error);
  if (error) return false;
  const std::string owner = lock.string();
  const std::size_t dash = owner.rfind('-');
  if (dash == std::string::npos) return false;
  const pid_t pid = static_cast<pid_t>(std::atoi(owner.c_str() + dash + 1));
  return pid > 0 && kill(pid, 0) == 0;
}

bool asks_headless(const std::vector<std::string>& arguments) {
  for (const std::string& argument : arguments)
    if (argument.starts_with("--headless")) return true;
  return false;
}

}  // namespace

LinuxRunLoop::LinuxRunLoop(WindowServices services, EnvironmentReader environment, LoopTimings timings)
    : services_(std::move(services)),
      environment_(std::move(environment)),
      diagnostics_(services_.web_views.diagnostics),
      runtime_(find_web_view_runtime(environment_)),
      work_(io_.get_executor()),
      signals_(io_, SIGINT, SIGTERM),
      stop_timer_(io_),
      timings_(timings),
      windows_(services_.page_events) {
  // Writing to a browser that died is an error of that write, not the end of the shell.
  std::signal(SIGPIPE, SIG_IGN);
}

LinuxRunLoop::~LinuxRunLoop() {
  release_windows();
  browsers_.clear();
  pool_.join();
}

int LinuxRunLoop::run(EventHandler handler) {
  windows_.begin(std::move(handler), [this] { io_.stop(); });
  wait_for_signal();
  asio::post(io_, [this] { windows_.report_ready(); });
  io_.run();
  if (!quit_code_) windows_.report_exit();
  shut_down_browsers();
  // A failure reported while the browsers were closing (a window that was still being created)
  // ends the run as a failure all the same.
  return quit_code_.value_or(0);
}

// Asked to stop from outside (Ctrl+C, a session ending): every browser closes its windows, which
// ends the run as closing them by hand does. Asked again, or when they do not close in time,
// their processes are ended.
void LinuxRunLoop::wait_for_signal() {
  signals_.async_wait([this](boost::system::error_code error, int number) {
    if (error) return;
    wait_for_signal();
    if (stop_requested_) return force_stop("asked again to stop (signal " + std::to_string(number) + ")");
    stop_requested_ = true;
    if (browsers_.empty()) return windows_.end_run();
    for (auto& [folder, browser] : browsers_) browser->close();
    stop_timer_.expires_after(timings_.stop_grace);
    stop_timer_.async_wait([this](boost::system::error_code waited) {
      if (!waited)
        force_stop("the web view runtime did not close within " +
                   std::to_string(std::chrono::duration_cast<std::chrono::seconds>(timings_.stop_grace).count()) +
                   " seconds");
    });
  });
}

void LinuxRunLoop::force_stop(const std::string& why) {
  diagnostics_.write_line("nuvro: " + why + "; ending the web view runtime");
  for (auto& [folder, browser] : browsers_) browser->kill();
  quit(1);
}

void LinuxRunLoop::quit(int exit_code) {
  quit_code_ = exit_code;
  io_.stop();
}

void LinuxRunLoop::post(Task work) { asio::post(io_, std::move(work)); }

void LinuxRunLoop::fatal(const std::string& message) {
  diagnostics_.write_line(message);
  quit(1);
}

void LinuxRunLoop::create_window(const WindowEntry& entry, std::function<void(Status<ShellError>)> done) {
  if (!runtime_) {
    show_missing_runtime_dialog();
    return done(Failure{ShellError::runtime(missing_runtime_error)});
  }
  bool first_window = false;
  auto web_view = make_web_view(entry, first_window);
  if (handed_over_) {
    diagnostics_.log_line("nuvro: Nuvro runs already with this data folder; its windows were brought forward");
    return quit(0);
  }
  if (!web_view) return done(Failure{web_view.error()});
  open_web_view(*web_view, first_window, done);
}

// The window's engine, made from the entry and the environment, and its web view on the browser of
// its data folder (launched for the first window of that folder: `first_window`).
Result<std::shared_ptr<ChromiumWebView>, ShellError> LinuxRunLoop::make_web_view(const WindowEntry& entry,
                                                                                bool& first_window) {
  auto app_data = local_app_data_folder(environment_);
  if (!app_data) return Failure{ShellError::creation_failed(app_data.error())};
  auto downloads = download_folder(environment_);
  if (!downloads) return Failure{ShellError::creation_failed(downloads.error())};
  auto engine = WebViewEngine::create(
      services_.web_views, entry, web_view_environment(*app_data, environment_),
      EngineThreads{[this](Task work) { asio::post(io_, std::move(work)); },
                    [this](Task work) { asio::post(pool_, std::move(work)); }},
      [this](const std::string& message) { fatal(message); });
  if (!engine) return Failure{engine.error()};
  std::error_code error;
  std::filesystem::create_directories(*downloads, error);

  entries_[entry.label] = entry;
  auto browser = browser_for(**engine, entry, first_window);
  if (!browser) return Failure{ShellError::creation_failed(browser.error())};
  return std::make_shared<ChromiumWebView>(
      **browser, entry, std::move(*engine), *downloads,
      WebViewObserver{[this](const std::string& label) { window_closed(label); },
                      [this](const std::string& label) { windows_.web_view_gone(label); },
                      [this](const WindowEvent& event, const std::string& label) {
                        services_.page_events.raise(event, label);
                      }});
}

// Opens the web view's window; `done` hears once, when it is open, failed, or the browser has not
// answered within the start deadline (a browser that never answers must not hold the start up
// for good).
void LinuxRunLoop::open_web_view(const std::shared_ptr<ChromiumWebView>& web_view, bool first_window,
                                 const std::function<void(Status<ShellError>)>& done) {
  opening_[web_view->label()] = web_view;
  auto finished = std::make_shared<bool>(false);
  auto deadline = std::make_shared<asio::steady_timer>(io_, timings_.start_deadline);
  deadline->async_wait([this, label = web_view->label(), done, finished](boost::system::error_code error) {
    if (error || *finished) return;
    *finished = true;
    opening_.erase(label);
    done(Failure{ShellError::creation_failed(
        "the web view runtime did not answer within " +
        std::to_string(std::chrono::duration_cast<std::chrono::seconds>(timings_.start_deadline).count()) +
        " seconds")});
  });
  web_view->open(first_window, [this, web_view, done, finished, deadline](Status<ShellError> opened) {
    if (*finished) return;
    *finished = true;
    deadline->cancel();
    const std::string label = web_view->label();
    opening_.erase(label);
    if (!opened) return done(std::move(opened));
    // The browser's window exists now, with its web view.
    windows_.window_created(label, web_view);
    windows_.web_view_created(web_view->engine().handle());
    done(Done{});
  });
}

Result<ChromiumBrowser*> LinuxRunLoop::browser_for(const WebViewEngine& engine, const WindowEntry& entry,
                                                   bool& first_window) {
  const std::string& folder = engine.settings().data_folder;
  if (auto existing = browsers_.find(folder); existing != browsers_.end()) return existing->second.get();

  // The loader's variable replaces the web view's own browser arguments.
  auto extra = environment_("WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS");
  std::vector<std::string> arguments = split_arguments(extra ? *extra : engine.browser_arguments());
  const bool headless = asks_headless(arguments);
  auto own = layer_arguments(folder, entry, engine.settings().private_mode);
  arguments.insert(arguments.begin(), own.begin(), own.end());

  if (!runtime_) return Failure{std::string(missing_runtime_error)};
  // A copy of Nuvro that runs on this data folder already brings its windows forward instead.
  if (!listeners_.contains(folder) && hand_over_to_running_copy(folder)) {
    handed_over_ = true;
    return Failure{"the data folder " + folder + " is another copy's, which was asked to show its windows"};
  }
  if (data_folder_in_use(folder)) return Failure{"the data folder " + folder + " is in use by another browser process"};
  auto process = launch_browser(*runtime_, arguments, folder);
  if (!process) return Failure{process.error()};
  auto browser = std::make_unique<ChromiumBrowser>(io_, *process, headless, diagnostics_);
  browser->start([this, folder](const BrowserExit& exit) {
    asio::post(io_, [this, folder, exit] { browser_exited(folder, exit); });
  });
  first_window = true;
  ChromiumBrowser* raw = browser.get();
  browsers_[folder] = std::move(browser);
  if (!listeners_.contains(folder)) {
    auto listener = RunningCopyListener::listen(io_, folder, [this, folder] { bring_forward(folder); });
    if (listener)
      listeners_[folder] = std::move(*listener);
    else
      diagnostics_.log_line("nuvro: a second start on " + folder + " cannot hand over to this copy: " + listener.error());
  }
  return raw;
}

void LinuxRunLoop::bring_forward(const std::string& data_folder) {
  const auto browser = browsers_.find(data_folder);
  if (browser == browsers_.end()) return;
  windows_.for_each_of<ChromiumWebView>([&](const std::string&, ChromiumWebView& web_view) {
    if (&web_view.browser() == browser->second.get()) web_view.bring_forward();
  });
}

void LinuxRunLoop::window_closed(const std::string& label) {
  asio::post(io_, [this, label] {
    opening_.erase(label);
    windows_.window_destroyed(label);
  });
}

void LinuxRunLoop::browser_exited(const std::string& data_folder, const BrowserExit& exit) {
  auto browser = browsers_.find(data_folder);
  if (browser == browsers_.end()) return;
  std::vector<std::string> labels;
  windows_.for_each_of<ChromiumWebView>([&](const std::string& label, ChromiumWebView& web_view) {
    if (&web_view.browser() == browser->second.get()) labels.push_back(label);
  });
  for (const auto& [label, web_view] : opening_)
    if (&web_view->browser() == browser->second.get()) labels.push_back(label);
  const std::string how = exit.status ? describe_exit(*exit.status) : std::string("its processes were ended");
  const bool clean = exit.status && WIFEXITED(*exit.status) && WEXITSTATUS(*exit.status) == 0;
  if (!labels.empty() && !clean && !windows_.ending()) {
    const std::string why = "nuvro: the web view runtime ended unexpectedly (" + exit.reason + "; " + how + ")";
    // A browser that ends while it opens a window is that start's failure here: the window is the
    // browser's own, and it went with it.
    const bool opening =
        std::any_of(labels.begin(), labels.end(), [&](const std::string& label) { return opening_.contains(label); });
    const auto decision = browser_ends_.ended(why, "opening its windows again", opening, false);
    if (decision.end_run) return fatal(decision.line);
    return reopen_windows(data_folder, labels, decision.line);
  }
  // Ended in good order, but not by us (a signal to end it, the session ending): said, and the
  // run ends with its windows.
  if (!labels.empty() && !windows_.ending())
    diagnostics_.write_line("nuvro: the web view runtime ended while its windows were open (" + exit.reason + "; " +
                            how + "); the run ends");
  for (const std::string& label : labels) {
    opening_.erase(label);
    windows_.window_destroyed(label);
  }
  browsers_.erase(browser);
  if (browsers_.empty()) stop_timer_.cancel();
  if (windows_.empty()) windows_.end_run();
}

// The browser took its windows with it: a new browser opens them again from their entries (same
// data folder, scripts, schemes and handlers), and the web application is loaded again. Calls in
// flight belonged to the old windows' engines: their answers reach nothing.
void LinuxRunLoop::reopen_windows(const std::string& data_folder, const std::vector<std::string>& labels,
                                  const std::string& line) {
  diagnostics_.write_line(line);
  for (const std::string& label : labels) windows_.window_lost(label);
  browsers_.erase(data_folder);
  for (const std::string& label : labels)
    create_window(entries_.at(label), [this](const Status<ShellError>& created) {
      if (!created) fatal(setup_failure_line(created.error()));
    });
}

void LinuxRunLoop::release_windows() {
  opening_.clear();
  windows_.release_windows();
}

void LinuxRunLoop::shut_down_browsers() {
  release_windows();
  if (browsers_.empty()) return;
  for (auto& [folder, browser] : browsers_) browser->close();
  // Let the close requests go out and the browsers end; then reap whatever is left.
  io_.restart();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (std::chrono::steady_clock::now() < deadline) {
    bool any_open = false;
    for (auto& [folder, browser] : browsers_) any_open = any_open || browser->pipe().open();
    if (!any_open) break;
    io_.run_for(std::chrono::milliseconds(50));
  }
  // One that did not close in time is not waited for again.
  for (auto& [folder, browser] : browsers_)
    if (browser->pipe().open()) browser->kill();
  browsers_.clear();
}

}  // namespace nuvro::linux_platform
