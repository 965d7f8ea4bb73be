#include "recorder.hpp"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <utility>

namespace nuvro::standin {

// The caller owns the copy and frees it with CoTaskMemFree. The text need not end in a null, as
// one is added: "ab" takes three wide characters.
LPWSTR co_text(std::wstring_view text) {
  auto* copy = static_cast<LPWSTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
  std::memcpy(copy, text.data(), text.size() * sizeof(wchar_t));
  copy[text.size()] = L'\0';
  return copy;
}

// A null pointer is logged as JSON null, which keeps it distinct from an empty string.
boost::json::value text_or_null(LPCWSTR text) {
  if (!text) return nullptr;
  return boost::json::string(to_utf8_lossy(text));
}

namespace {

std::wstring variable(const wchar_t* name) {
  wchar_t value[4096];
  // On success the length leaves out the terminator; when the buffer is too small it is the size
  // needed. A length of 4096 or more therefore means nothing usable was copied, and the result is
  // empty, as for an unset variable.
  const DWORD length = GetEnvironmentVariableW(name, value, 4096);
  return length > 0 && length < 4096 ? std::wstring(value, length) : std::wstring();
}

}  // namespace

// Microseconds since the process was created.
std::int64_t since_process_start() {
  FILETIME created{}, exited{}, kernel{}, user{}, now{};
  GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
  GetSystemTimePreciseAsFileTime(&now);
  // Joins the two halves into a count of 100-nanosecond ticks, so dividing by 10 gives
  // microseconds: 25,000 ticks are 2,500.
  auto ticks = [](FILETIME time) { return (std::int64_t(time.dwHighDateTime) << 32) | time.dwLowDateTime; };
  return (ticks(now) - ticks(created)) / 10;
}

void record(boost::json::object call) {
  // Read at the first call only; changing the variable later has no effect on this module.
  static const std::wstring path = variable(L"NUVRO_STANDIN_LOG");
  if (path.empty()) return;
  call["since_start_us"] = since_process_start();
  // Opened once and in append mode, so earlier lines stay. Binary mode keeps "\n" a single byte.
  static std::ofstream log(std::filesystem::path(path), std::ios::app | std::ios::binary);
  log << boost::json::serialize(call) << "\n" << std::flush;  // a test reads it as soon as the program ends
}

namespace {

boost::json::object& loaded_script() {
  static boost::json::object script;
  return script;
}

}  // namespace

bool load_script() {
  // Stays empty when the variable is unset, the file can't be read, the JSON is malformed or its
  // top level is not an object; the previous script is dropped in those cases too.
  boost::json::object parsed;
  std::string text;
  const std::wstring path = variable(L"NUVRO_STANDIN_SCRIPT");
  if (!path.empty()) {
    std::ifstream file(std::filesystem::path(path), std::ios::binary);
    std::stringstream content;
    content << file.rdbuf();
    text = content.str();
    boost::system::error_code error;
    boost::json::value value = boost::json::parse(text, error);
    if (!error && value.is_object()) parsed = std::move(value.as_object());
  }
  loaded_script() = std::move(parsed);
  // What was read last is the process's, not this module's: a newer stand-in runtime loaded beside
  // this one reads the same script on.
  const wchar_t read_variable[] = L"NUVRO_STANDIN_SCRIPT_READ";
  // The hash covers the raw text, so even a change of whitespace counts. At the first read the
  // variable is unset and differs from any number, which makes the result true even without a
  // script.
  const std::wstring read = std::to_wstring(std::hash<std::string>{}(text));
  const bool changed = variable(read_variable) != read;
  SetEnvironmentVariableW(read_variable, read.c_str());
  return changed;
}

const boost::json::object& script() { return loaded_script(); }

namespace {

const UINT work_message = WM_APP + 17;

// Work waiting for its timer, by timer id.
std::map<UINT_PTR, std::function<void()>>& timed_work() {
  static std::map<UINT_PTR, std::function<void()>> work;
  return work;
}

LRESULT CALLBACK work_window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == work_message) {
    // Takes back the ownership that post released, so the function is freed once it has run.
    std::unique_ptr<std::function<void()>> work(reinterpret_cast<std::function<void()>*>(lparam));
    (*work)();
    return 0;
  }
  if (message == WM_TIMER) {
    // SetTimer's timers repeat; ending this one first makes it fire once, even if the work pumps
    // messages itself.
    KillTimer(window, wparam);
    const auto found = timed_work().find(wparam);
    if (found == timed_work().end()) return 0;
    // Moved out and erased before it runs, so the work may call post_after or pump messages
    // without meeting its own entry.
    auto work = std::move(found->second);
    timed_work().erase(found);
    work();
    return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

HWND work_window() {
  // Created at first use and owned by the thread that does so. Being message-only, it is never
  // shown and window enumerations pass it by.
  static HWND window = [] {
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof window_class;
    window_class.lpfnWndProc = work_window_procedure;
    // The class is this module's: a newer stand-in runtime loaded beside it has its own.
    window_class.hInstance = own_module();
    window_class.lpszClassName = L"Nuvro WebView2 Stand-in";
    RegisterClassExW(&window_class);
    return CreateWindowExW(0, window_class.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, own_module(),
                           nullptr);
  }();
  return window;
}

}  // namespace

void post(std::function<void()> work) {
  auto boxed = std::make_unique<std::function<void()>>(std::move(work));
  // The pointer travels in the message, so ownership is given up only once the message is queued;
  // if posting fails, the work is destroyed without running.
  if (PostMessageW(work_window(), work_message, 0, reinterpret_cast<LPARAM>(boxed.get()))) boxed.release();
}

void post_after(unsigned milliseconds, std::function<void()> work) {
  // SetTimer would stretch a zero delay to its own minimum, so such work is posted and keeps its
  // order among other posts.
  if (milliseconds == 0) return post(std::move(work));
  static UINT_PTR next = 0;
  const UINT_PTR id = ++next;
  timed_work().emplace(id, std::move(work));
  if (!SetTimer(work_window(), id, milliseconds, nullptr)) {
    // Without a timer the entry would never be picked up, so it is taken back out and posted
    // without the wait.
    auto now = std::move(timed_work()[id]);
    timed_work().erase(id);
    post(std::move(now));
  }
}

unsigned answer_delay_ms() {
  const boost::json::value* delay = script().if_contains("answer_delay_ms");
  // Only a positive integer counts: 250 gives 250, while -5, 1.5 or "250" give 0.
  return delay && delay->is_int64() && delay->as_int64() > 0 ? static_cast<unsigned>(delay->as_int64()) : 0;
}

bool before_completion(std::string_view step) {
  const boost::json::value* what = script().if_contains(step);
  if (!what || !what->is_string()) return true;
  record(boost::json::object{{"event", "BeforeCompletion"}, {"step", step}, {"do", what->as_string()}});
  if (what->as_string() == "quit") {
    PostQuitMessage(0);
    return false;
  }
  // The user closes or minimises the program's window while the runtime is still at work.
  const bool close = what->as_string() == "close_window";
  if (close || what->as_string() == "minimize_window") {
    // Looks only at the current thread's windows, so this has to run on the thread that owns the
    // program's window. WM_CLOSE is posted and handled later; minimising happens within the call.
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND window, LPARAM close) -> BOOL {
          wchar_t name[64]{};
          GetClassNameW(window, name, 64);
          if (std::wstring_view(name) != L"Nuvro Window") return TRUE;
          if (close)
            PostMessageW(window, WM_CLOSE, 0, 0);
          else
            ShowWindow(window, SW_MINIMIZE);
          return TRUE;
        },
        close);
  }
  return true;
}

DWORD& creating_thread() {
  // Zero is no valid thread id, so until a caller assigns it, no thread compares equal.
  static DWORD thread = 0;
  return thread;
}

HMODULE own_module() {
  HMODULE self = nullptr;
  // A function's own address finds the module holding it, where a null name would give the
  // program's. The reference count is left alone, so there is nothing to free.
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCWSTR>(&own_module), &self);
  return self;
}

std::wstring own_wide_path() {
  wchar_t path[MAX_PATH]{};
  GetModuleFileNameW(own_module(), path, MAX_PATH);
  return path;
}

std::string own_path() { return to_utf8_lossy(own_wide_path()); }

}  // namespace nuvro::standin
