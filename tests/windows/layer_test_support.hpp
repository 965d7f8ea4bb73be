// What the Windows layer's tests share: running the thread's messages, the main window entry, a
// top-level window that records what it raises, the loader's state undone after each test, and the
// stand-in runtime's records.
#pragma once

#include <windows.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <fstream>
#include <sstream>
#include <thread>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include "config/shell_config.hpp"
#include "platform/windows/loader/webview2_environment_options.hpp"
#include "platform/windows/loader/webview2_loader.hpp"
#include "platform/windows/loader/webview2_runtime_search.hpp"
#include "platform/windows/ole_apartment.hpp"
#include "platform/windows/web_view/agile_stream.hpp"
#include "platform/windows/web_view/web_view_host.hpp"
#include "platform/windows/web_view/webview2_web_view.hpp"
#include "platform/windows/wide_text.hpp"
#include "platform/windows/window/dpi.hpp"
#include "platform/windows/window/file_drop_target.hpp"
#include "platform/windows/window/icon_resource.hpp"
#include "platform/windows/window/main_window.hpp"
#include "platform/windows/window/system_theme.hpp"
#include "platform/windows/windows_run_loop.hpp"
#include "platform/windows/windows_startup_platform.hpp"
#include "support/fake_shell.hpp"
#include "windows/webview2_standin/runtime_installer.hpp"

namespace nuvro::windows_platform {

namespace json = boost::json;

// Runs the calling thread's messages until none is left.
inline void pump_messages() {
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

inline WindowEntry main_entry() {
  auto built = build_shell_config(nullptr);
  EXPECT_TRUE(built.ok());
  return built->config.windows.at(0);
}

struct RecordedWindow {
  std::vector<std::pair<std::string, json::value>> raised;
  bool keep_open = false;
  int close_asked = 0;
  bool destroyed = false;
  std::unique_ptr<MainWindow> window;

  explicit RecordedWindow(const WindowEntry& entry) {
    auto made = MainWindow::create(
        entry, std::nullopt,
        {[this](const WindowEvent& event) { raised.emplace_back(event.name, event.payload); },
         [this] {
           ++close_asked;
           return !keep_open;
         },
         [this] { destroyed = true; }});
    EXPECT_TRUE(made.ok()) << made.error().message();
    if (made) window = std::move(*made);
  }
  std::vector<json::value> payloads(std::string_view event) const {
    std::vector<json::value> found;
    for (const auto& [name, payload] : raised)
      if (name == event) found.push_back(payload);
    return found;
  }
  SIZE client() const {
    RECT rect{};
    GetClientRect(window->handle(), &rect);
    return {rect.right, rect.bottom};
  }
};


// The stand-in runtime's DLL, as the build names it (a Unix path; Wine shows the root as Z:).
inline std::wstring standin_dll() {
  const char* standin = std::getenv("NUVRO_WEBVIEW2_STANDIN");
  EXPECT_NE(standin, nullptr) << "NUVRO_WEBVIEW2_STANDIN names the stand-in runtime";
  std::wstring path = L"Z:" + std::filesystem::path(standin ? standin : "").wstring();
  for (auto& c : path)
    if (c == L'/') c = L'\\';
  return path;
}

inline std::filesystem::path program_folder() {
  wchar_t path[MAX_PATH]{};
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  return std::filesystem::path(path).parent_path();
}

inline std::wstring program_file_name() {
  wchar_t path[MAX_PATH]{};
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  return std::filesystem::path(path).filename().wstring();
}

// The loader's overrides and installations, undone when a test ends.
class LoaderState : public ::testing::Test {
 protected:
  static constexpr const wchar_t* policies = L"Software\\Policies\\Microsoft\\Edge\\WebView2";
  static constexpr const wchar_t* variables[] = {L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", L"WEBVIEW2_USER_DATA_FOLDER",
                                                 L"WEBVIEW2_RELEASE_CHANNELS", L"WEBVIEW2_CHANNEL_SEARCH_KIND",
                                                 L"WEBVIEW2_RELEASE_CHANNEL_PREFERENCE"};

  void SetUp() override { clear(); }
  void TearDown() override { clear(); }
  static void clear() {
    standin::remove_all_runtimes();
    for (const wchar_t* variable : variables) SetEnvironmentVariableW(variable, nullptr);
    for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) RegDeleteTreeW(root, policies);
    std::filesystem::remove_all(program_folder() / L"nuvro-fixed-runtime");
  }
  static void install(standin::Scope scope, const wchar_t* channel, const wchar_t* version, bool with_dll = true) {
    standin::install_runtime(standin_dll(), scope, channel, version, with_dll);
  }
  // A policy value for this program (or, named "*", for every program).
  static void policy(HKEY root, const wchar_t* setting, const std::wstring& value,
                     const std::wstring& name = program_file_name()) {
    const std::wstring key = std::wstring(policies) + L"\\" + setting;
    ASSERT_EQ(RegSetKeyValueW(root, key.c_str(), name.c_str(), REG_SZ, value.c_str(),
                              static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))),
              ERROR_SUCCESS);
  }
};

// What the program writes to the debugger output meanwhile: OutputDebugString raises an exception
// that a debugger would catch; a vectored handler sees it first.
class DebuggerOutput {
 public:
  DebuggerOutput() : handler_(AddVectoredExceptionHandler(1, &DebuggerOutput::seen)) { lines().clear(); }
  ~DebuggerOutput() { RemoveVectoredExceptionHandler(handler_); }
  static std::vector<std::string>& lines() {
    static std::vector<std::string> written;
    return written;
  }

 private:
  static LONG CALLBACK seen(EXCEPTION_POINTERS* exception) {
    const EXCEPTION_RECORD& record = *exception->ExceptionRecord;
    if (record.ExceptionCode == DBG_PRINTEXCEPTION_C && record.NumberParameters >= 2) {
      std::string line(reinterpret_cast<const char*>(record.ExceptionInformation[1]),
                       static_cast<size_t>(record.ExceptionInformation[0]));
      lines().push_back(line.substr(0, line.find('\0')));
    }
    return EXCEPTION_CONTINUE_SEARCH;
  }
  void* handler_;
};

// Reads the stand-in's records since a mark, and runs the thread's messages until a condition
// holds (the stand-in answers through posted messages).
class StandinRecords {
 public:
  StandinRecords() {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    folder_ = std::filesystem::path(temp) / L"nuvro-standin-records";
    std::filesystem::create_directories(folder_);
    SetEnvironmentVariableW(L"NUVRO_STANDIN_LOG", (folder_ / L"calls.jsonl").c_str());
    SetEnvironmentVariableW(L"NUVRO_STANDIN_SCRIPT", (folder_ / L"script.json").c_str());
    mark();
  }
  const std::filesystem::path& folder() const { return folder_; }
  // The stand-in reads its script at every environment creation.
  void script(const json::object& script) { std::ofstream(folder_ / L"script.json") << json::serialize(script); }
  void mark() { mark_ = all().size(); }
  std::vector<json::object> all() const {
    std::vector<json::object> found;
    std::ifstream log(folder_ / L"calls.jsonl");
    for (std::string line; std::getline(log, line);) found.push_back(json::parse(line).as_object());
    return found;
  }
  std::vector<json::object> since_mark() const {
    auto records = all();
    records.erase(records.begin(), records.begin() + static_cast<std::ptrdiff_t>(std::min(mark_, records.size())));
    return records;
  }
  // The records since the mark whose `key` ("call" or "event") is `name`.
  std::vector<json::object> named(std::string_view key, std::string_view name) const {
    std::vector<json::object> found;
    const auto records = all();
    for (size_t i = mark_; i < records.size(); ++i)
      if (const auto* value = records[i].if_contains(key); value && value->as_string() == name)
        found.push_back(records[i]);
    return found;
  }
  // The values of the calls named `name` since the mark.
  std::vector<json::value> values(std::string_view name) const {
    std::vector<json::value> found;
    for (const auto& call : named("call", name)) found.push_back(call.contains("value") ? call.at("value") : nullptr);
    return found;
  }

 private:
  std::filesystem::path folder_;
  size_t mark_ = 0;
};

inline void pump_until(const std::function<bool()>& condition) {
  MSG message;
  while (!condition() && GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

}  // namespace nuvro::windows_platform
