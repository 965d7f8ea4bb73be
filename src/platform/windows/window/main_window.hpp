#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "bridge/window_events.hpp"
#include "config/window_entry.hpp"
#include "config/window_icon.hpp"
#include "platform/windows/windows_error.hpp"

namespace nuvro::windows_platform {

// What a top-level window tells the shell.
struct WindowObserver {
  // Raises a window event ("bexil://resize" and the others) to this window's listeners.
  std::function<void(const WindowEvent& event)> raise;
  // The user asks to close the window: false when it is to stay open.
  std::function<bool()> may_close;
  // The window is gone (called from its WM_NCDESTROY).
  std::function<void()> destroyed;
  // Windows ends the user's session (log-off, shutdown, a restart for updates): the run ends now,
  // in order, before Windows ends the process.
  std::function<void()> session_ending = {};
};

// One top-level window made from a window entry: style, size and minimum size in logical pixels
// through the monitor's DPI, centring, icon, title-bar theme; it raises the window events.
class MainWindow {
 public:
  static Result<std::unique_ptr<MainWindow>, std::error_code> create(const WindowEntry& entry,
                                                                  const std::optional<RgbaImage>& icon,
                                                                  WindowObserver observer);
  ~MainWindow();
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  HWND handle() const { return window_; }
  const std::string& label() const { return label_; }
  Theme theme() const { return theme_; }

 private:
  MainWindow(const WindowEntry& entry, WindowObserver observer);
  static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  LRESULT handle(UINT message, WPARAM wparam, LPARAM lparam);
  void follow_system_theme();

  std::string label_;
  std::optional<Theme> fixed_theme_;
  std::optional<double> min_width_, min_height_, max_width_, max_height_;
  WindowObserver observer_;
  HWND window_ = nullptr;
  HICON icon_ = nullptr;
  Theme theme_ = Theme::light;
};

}  // namespace nuvro::windows_platform
