/*
 * Makes a top-level window from a window entry and turns its Windows messages into calls on the
 * observer. create works out style, size and position, hands the new object to CreateWindowExW,
 * and shows the window only once icon, theme and full-screen frame are set. The static procedure
 * stores that object in the window's user data at WM_NCCREATE and passes later messages to handle.
 * The handle and the user data are cleared together, either at WM_NCDESTROY, where the observer
 * hears of it, or in the destructor, where it does not.
 */
#include "platform/windows/window/main_window.hpp"

#include <cmath>

#include "platform/windows/wide_text.hpp"
#include "platform/windows/window/dpi.hpp"
#include "platform/windows/window/icon_resource.hpp"
#include "platform/windows/window/system_theme.hpp"
#include "shell/window_placement.hpp"

namespace nuvro::windows_platform {

namespace {

constexpr wchar_t default_class_name[] = L"Nuvro Window";

DWORD window_style(const WindowEntry& entry) {
  DWORD style = WS_CLIPCHILDREN;
  if (entry.decorations) {
    style |= WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU;
    if (entry.resizable) style |= WS_THICKFRAME;
    // A maximise box needs the resizable frame as well; without decorations, maximizable is not
    // looked at.
    if (entry.maximizable && entry.resizable) style |= WS_MAXIMIZEBOX;
    if (entry.minimizable) style |= WS_MINIMIZEBOX;
  } else {
    style |= WS_POPUP;
    if (entry.resizable) style |= WS_THICKFRAME;
    if (entry.minimizable) style |= WS_MINIMIZEBOX;
  }
  return style;
}

DWORD extended_window_style(const WindowEntry& entry) {
  DWORD style = WS_EX_APPWINDOW;
  if (entry.alwaysOnTop) style |= WS_EX_TOPMOST;
  // The taskbar bit has to go, not just be joined by the tool-window one, because WS_EX_APPWINDOW
  // forces a taskbar button.
  if (entry.skipTaskbar) style = (style & ~WS_EX_APPWINDOW) | WS_EX_TOOLWINDOW;
  if (entry.noRedirectionBitmap) style |= WS_EX_NOREDIRECTIONBITMAP;
  if (!entry.focusable) style |= WS_EX_NOACTIVATE;
  return style;
}

// A name that is already registered counts as success, so further windows can share a class. The
// last error is read straight after the failed call, and on any other error it is still there for
// create to report.
bool register_window_class(const std::wstring& name, WNDPROC procedure) {
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof window_class;
  window_class.style = CS_HREDRAW | CS_VREDRAW;
  window_class.lpfnWndProc = procedure;
  window_class.hInstance = GetModuleHandleW(nullptr);
  window_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  window_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  window_class.lpszClassName = name.c_str();
  return RegisterClassExW(&window_class) || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

// Sizes are clamped before the cast because converting a double outside LONG's range is undefined.
// 333 logical pixels at scale 1.25 make 416.25, so 416; a negative size becomes 0.
LONG physical(double logical, double scale) {
  return static_cast<LONG>(std::clamp(std::round(logical * scale), 0.0, 2147483647.0));
}

// A position may lie left of or above the screen's origin (a window wider than its monitor).
int physical_position(double logical, double scale) {
  // The lower bound is one above the smallest int, which is CW_USEDEFAULT, so no computed position
  // can be taken for "let Windows choose".
  return static_cast<int>(std::clamp(std::round(logical * scale), -2147483647.0, 2147483647.0));
}

// Keeps a window of the given outer size inside its monitor's work area, less the margin (in
// logical pixels); a window at the system's default position keeps that position.
void keep_inside_work_area(const PreventOverflow& prevent, const Monitor& monitor, int& x, int& y, SIZE& size) {
  OverflowMargin margin;
  if (const bool* on = std::get_if<bool>(&prevent)) {
    if (!*on) return;
  } else {
    margin = std::get<OverflowMargin>(prevent);
  }
  const PhysicalRect& work = monitor.work_area;
  // The margin is scaled first: a work area 1920 wide with a margin of 20 at scale 1.5 leaves
  // 1890. A margin larger than the work area leaves 0 rather than a negative size.
  const LONG width =
      static_cast<LONG>(std::max<std::int64_t>(0, work.width - physical(margin.width, monitor.scale_factor)));
  const LONG height =
      static_cast<LONG>(std::max<std::int64_t>(0, work.height - physical(margin.height, monitor.scale_factor)));
  // The size shrinks before the position is clamped: with size.cx at most width, the upper bound
  // below cannot fall under work.left, as std::clamp requires. With 1890 usable from left 0, a
  // window 800 wide at x 1500 moves to 1090.
  size.cx = std::min(size.cx, width);
  size.cy = std::min(size.cy, height);
  if (x == CW_USEDEFAULT) return;
  x = static_cast<int>(std::clamp<std::int64_t>(x, work.left, work.left + width - size.cx));
  y = static_cast<int>(std::clamp<std::int64_t>(y, work.top, work.top + height - size.cy));
}

}  // namespace

// The size limits stay in logical pixels, since the scale can change while the window lives.
// window_ is filled in by procedure, not here.
MainWindow::MainWindow(const WindowEntry& entry, WindowObserver observer)
    : label_(entry.label),
      fixed_theme_(entry.theme),
      min_width_(entry.minWidth),
      min_height_(entry.minHeight),
      max_width_(entry.maxWidth),
      max_height_(entry.maxHeight),
      observer_(std::move(observer)) {}

namespace {

bool started_minimized() {
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  GetStartupInfoW(&startup);
  // Without this flag wShowWindow holds nothing meaningful.
  if (!(startup.dwFlags & STARTF_USESHOWWINDOW)) return false;
  switch (startup.wShowWindow) {
    case SW_MINIMIZE:
    case SW_SHOWMINIMIZED:
    case SW_SHOWMINNOACTIVE:
    case SW_FORCEMINIMIZE: return true;
    default: return false;
  }
}

}  // namespace

Result<std::unique_ptr<MainWindow>, std::error_code> MainWindow::create(const WindowEntry& entry,
                                                                     const std::optional<RgbaImage>& icon,
                                                                     WindowObserver observer) {
  const std::wstring class_name = entry.windowClassname ? to_wide(*entry.windowClassname) : default_class_name;
  if (!register_window_class(class_name, &MainWindow::procedure)) return Failure{last_windows_error()};

  // The window keeps a raw pointer to this object, so it lives on the heap: returning the
  // unique_ptr moves ownership but not the address.
  std::unique_ptr<MainWindow> self(new MainWindow(entry, std::move(observer)));
  const DWORD style = window_style(entry);
  const DWORD extended_style = extended_window_style(entry);

  // The size is the entry's inner size on the monitor the window opens on.
  const auto monitors = display_monitors();
  const auto monitor = centring_monitor(entry, monitors);
  const double scale = monitor ? monitor->scale_factor : 1.0;
  const InnerSize inner = physical_inner_size(entry.width, entry.height, scale);
  // The frame is added for the DPI that belongs to the scale; 1.5 gives 144.
  const SIZE outer = outer_size(SIZE{static_cast<LONG>(inner.width), static_cast<LONG>(inner.height)}, style,
                                extended_style, static_cast<UINT>(std::lround(scale * 96)));

  int x = CW_USEDEFAULT, y = CW_USEDEFAULT;
  RECT frame{0, 0, 0, 0};
  // Around an empty rectangle the frame's left and top come out negative, hence the changed signs:
  // {-8, -31, 8, 8} would give insets 8, 8 and 31.
  AdjustWindowRect(&frame, WS_OVERLAPPEDWINDOW, FALSE);
  const FrameInsets insets{-frame.left, frame.right, -frame.top};
  // Centring wins over the entry's own position, and that position counts only when both
  // coordinates are given; otherwise Windows places the window.
  if (auto centred = centred_position(entry, monitors, insets)) {
    x = physical_position(centred->x, scale);
    y = physical_position(centred->y, scale);
  } else if (entry.x && entry.y) {
    x = physical_position(*entry.x, scale);
    y = physical_position(*entry.y, scale);
  }

  SIZE size = outer;
  if (entry.preventOverflow && monitor) keep_inside_work_area(*entry.preventOverflow, *monitor, x, y, size);

  // WM_NCCREATE arrives during this call, so self->window_ is set when it returns. The style has
  // no WS_VISIBLE, which keeps the window hidden while the steps below finish its look.
  HWND window = CreateWindowExW(extended_style, class_name.c_str(), to_wide(entry.title).c_str(), style, x, y, size.cx,
                                size.cy, nullptr, nullptr, GetModuleHandleW(nullptr), self.get());
  if (!window) return Failure{last_windows_error()};

  if (icon)
    if ((self->icon_ = icon_from_rgba(*icon))) {
      // WM_SETICON does not take ownership: one handle serves both sizes and stays in icon_ until
      // the destructor frees it.
      SendMessageW(window, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(self->icon_));
      SendMessageW(window, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(self->icon_));
    }
  if (!entry.closable) EnableMenuItem(GetSystemMenu(window, FALSE), SC_CLOSE, MF_BYCOMMAND | MF_DISABLED | MF_GRAYED);
  if (entry.alwaysOnBottom) SetWindowPos(window, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  if (entry.contentProtected) SetWindowDisplayAffinity(window, WDA_MONITOR);

  // Set before the window is shown, and kept as the value follow_system_theme compares with, so a
  // settings message that leaves the theme alone raises no event.
  self->theme_ = entry.theme ? *entry.theme : system_window_theme(read_system_theme());
  apply_title_bar_theme(window, self->theme_);

  if (entry.fullscreen) {  // no frame, the whole monitor
    MONITORINFO info{};
    info.cbSize = sizeof info;
    if (GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &info)) {
      // The style changes first; SWP_FRAMECHANGED then makes Windows work out the frame anew from
      // it. rcMonitor, unlike the work area, includes the taskbar's strip. If the monitor cannot
      // be read, the window keeps its ordinary frame and size.
      SetWindowLongPtrW(window, GWL_STYLE, (style & ~(WS_CAPTION | WS_THICKFRAME)) | WS_POPUP);
      const RECT& area = info.rcMonitor;
      SetWindowPos(window, nullptr, area.left, area.top, area.right - area.left, area.bottom - area.top,
                   SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
    }
  }
  if (entry.visible) {
    // A shortcut set to "Minimised" (or whoever started the program so) has the window start
    // minimised, as Windows does with the first window a program shows; said here, since not
    // every system applies it to an explicit show.
    if (started_minimized()) {
      ShowWindow(window, SW_SHOWMINNOACTIVE);
      return self;
    }
    // Maximised takes precedence over the focus setting, which decides only between the two normal
    // ways of showing.
    ShowWindow(window, entry.maximized ? SW_SHOWMAXIMIZED : (entry.focus ? SW_SHOWNORMAL : SW_SHOWNOACTIVATE));
    if (entry.focus) SetForegroundWindow(window);
  }
  return self;
}

// Must run on the thread that created the window, as DestroyWindow works only there. After a close
// by the user window_ is already null and only the icon is left to free.
MainWindow::~MainWindow() {
  if (HWND window = window_) {
    // Released by the shell rather than closed by the user: the shell is told nothing more.
    SetWindowLongPtrW(window, GWLP_USERDATA, 0);
    window_ = nullptr;
    DestroyWindow(window);
  }
  if (icon_) DestroyIcon(icon_);
}

LRESULT CALLBACK MainWindow::procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    auto* self = static_cast<MainWindow*>(reinterpret_cast<CREATESTRUCTW*>(lparam)->lpCreateParams);
    self->window_ = window;
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
  }
  auto* self = reinterpret_cast<MainWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  // Some messages, WM_GETMINMAXINFO among them, come before WM_NCCREATE and find no object yet;
  // those sent while the destructor destroys the window find none any more.
  if (!self) return DefWindowProcW(window, message, wparam, lparam);
  // The last message a window gets. Both links are cut before the observer is called, so a later
  // destructor does not destroy the window again, and the object is not touched after the
  // callback.
  if (message == WM_NCDESTROY) {
    SetWindowLongPtrW(window, GWLP_USERDATA, 0);
    self->window_ = nullptr;
    if (self->observer_.destroyed) self->observer_.destroyed();
    return DefWindowProcW(window, message, wparam, lparam);
  }
  return self->handle(message, wparam, lparam);
}

// WM_SETTINGCHANGE comes for many settings besides the theme, so an unchanged theme ends here.
// theme_ is updated before the event is raised, so a listener that asks theme() gets the new one.
void MainWindow::follow_system_theme() {
  if (fixed_theme_) return;
  const Theme theme = system_window_theme(read_system_theme());
  if (theme == theme_) return;
  theme_ = theme;
  apply_title_bar_theme(window_, theme);
  observer_.raise(window_events::theme_changed(theme));
}

// Cases that break also get Windows' default handling; those that return replace it. Messages sent
// while create is still at work come here too, so the observer can be called before create
// returns.
LRESULT MainWindow::handle(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_GETMINMAXINFO: {
      auto* limits = reinterpret_cast<MINMAXINFO*>(lparam);
      const UINT dpi = window_dpi(window_);
      const double scale = dpi / 96.0;
      const DWORD style = static_cast<DWORD>(GetWindowLongPtrW(window_, GWL_STYLE));
      const DWORD extended_style = static_cast<DWORD>(GetWindowLongPtrW(window_, GWL_EXSTYLE));
      // A dimension without a limit counts as 0 in the calculation and its coordinate keeps
      // Windows' own value. A minimum width of 400 alone at 144 DPI sets x to 600 plus the frame
      // and leaves y.
      auto limit = [&](std::optional<double> width, std::optional<double> height, POINT& point) {
        if (!width && !height) return;
        const SIZE outer = outer_size(SIZE{physical(width.value_or(0), scale), physical(height.value_or(0), scale)},
                                      style, extended_style, dpi);
        if (width) point.x = outer.cx;
        if (height) point.y = outer.cy;
      };
      limit(min_width_, min_height_, limits->ptMinTrackSize);
      limit(max_width_, max_height_, limits->ptMaxTrackSize);
      return 0;
    }
    case WM_SIZE:
      // A minimised window reports a client size of zero, which is not passed on as a resize.
      if (wparam != SIZE_MINIMIZED)
        observer_.raise(window_events::resized(LOWORD(lparam), HIWORD(lparam)));
      break;
    case WM_MOVE: {
      RECT rect{};
      // The message itself carries the client area's corner; the event reports the outer window's.
      GetWindowRect(window_, &rect);
      observer_.raise(window_events::moved(rect.left, rect.top));
      break;
    }
    case WM_ACTIVATE:  // the window's focus, whichever of its child windows holds the keyboard
      observer_.raise(window_events::focus_changed(LOWORD(wparam) != WA_INACTIVE));
      break;
    case WM_DPICHANGED: {
      const auto* suggested = reinterpret_cast<const RECT*>(lparam);
      // Taking the suggested rectangle sends WM_SIZE from within this call when the size changes,
      // so listeners hear of the resize before the new scale.
      SetWindowPos(window_, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                   suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
      RECT client{};
      GetClientRect(window_, &client);
      observer_.raise(window_events::scale_changed(LOWORD(wparam) / 96.0, client.right, client.bottom));
      return 0;
    }
    case WM_SETTINGCHANGE:
      follow_system_theme();
      break;
    case WM_CLOSE:
      // Without a may_close callback the window closes. Returning 0 matters when the answer is no,
      // because the default handling would destroy the window.
      if (!observer_.may_close || observer_.may_close()) DestroyWindow(window_);
      return 0;
    // Nothing holds a session's end back; told that it ends, the run ends before this returns,
    // since Windows may end the process at any moment after.
    case WM_QUERYENDSESSION:
      return TRUE;
    case WM_ENDSESSION:
      // A zero wparam means the session's end was called off, so the run goes on.
      if (wparam && observer_.session_ending) observer_.session_ending();
      return 0;
    default:
      break;
  }
  // Needed for WM_SIZE and WM_MOVE at all: the default handling produces them from
  // WM_WINDOWPOSCHANGED.
  return DefWindowProcW(window_, message, wparam, lparam);
}

}  // namespace nuvro::windows_platform
