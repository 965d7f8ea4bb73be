// A console helper for the Wine tests: looks at, and acts on, the windows of another process the
// way a user or the system would, and reads a program's resources back.
//
//   nuvro-window-probe windows                 JSON: the visible top-level windows with children
//   nuvro-window-probe resize TITLE W H        sizes the window titled TITLE (outer size)
//   nuvro-window-probe click TITLE TEXT        clicks the button TEXT of the window TITLE
//   nuvro-window-probe close TITLE             the close box of the window TITLE (SC_CLOSE)
//   nuvro-window-probe show TITLE minimize|restore   minimises or restores the window TITLE
//   nuvro-window-probe resources FILE          JSON: icon group 32512, version block, manifest 1
//   nuvro-window-probe hold [FILE]             keeps Wine's desktop up (and FILE open, as a running
//                                              program's file) until its input ends
//   nuvro-window-probe processes               JSON: the file names of the session's processes
//   nuvro-window-probe app-id SHORTCUT         the shortcut's System.AppUserModel.ID, as the shell reads it
//   nuvro-window-probe race GOOD EVIL SECONDS  for SECONDS, copies EVIL and then GOOD, again and
//                                              again, over every MicrosoftEdgeWebview2Setup.exe in
//                                              a %TEMP%/ns*.tmp folder (an installer's download):
//                                              another process of the user racing the installer;
//                                              prints how often EVIL got there
//   nuvro-window-probe end-session TITLE       Windows' end of the session, to the window TITLE:
//                                              WM_QUERYENDSESSION, then WM_ENDSESSION with its
//                                              answer; prints that answer
#include <windows.h>
#include <shobjidl.h>
#include <propkey.h>
#include <propvarutil.h>
#include <tlhelp32.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/windows/wide_text.hpp"

namespace {

using nuvro::windows_platform::to_utf8_lossy;
using nuvro::windows_platform::to_wide;

std::string quoted(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\')
      out += '\\', out += char(c);
    else if (c == '\n')
      out += "\\n";
    else if (c == '\r')
      out += "\\r";
    else if (c == '\t')
      out += "\\t";
    else if (c < 0x20) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", c);
      out += escape;
    } else
      out += char(c);
  }
  return out + "\"";
}

// A window's text. WM_GETTEXT is marshalled across processes by the system; a window whose thread
// does not answer within a second (busy starting, or ending) gives an empty text.
std::string window_text(HWND window) {
  DWORD_PTR length = 0;
  if (!SendMessageTimeoutW(window, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG | SMTO_BLOCK, 1000, &length)) return {};
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  DWORD_PTR got = 0;
  if (!SendMessageTimeoutW(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()),
                           SMTO_ABORTIFHUNG | SMTO_BLOCK, 1000, &got))
    return {};
  text.resize(std::min<std::size_t>(got, text.size()));
  return to_utf8_lossy(text);
}

std::string class_name(HWND window) {
  wchar_t name[256]{};
  GetClassNameW(window, name, 256);
  return to_utf8_lossy(name);
}

std::string rect_json(const RECT& r) {
  return "{\"left\":" + std::to_string(r.left) + ",\"top\":" + std::to_string(r.top) +
         ",\"width\":" + std::to_string(r.right - r.left) + ",\"height\":" + std::to_string(r.bottom - r.top) + "}";
}

std::vector<HWND> top_level_windows() {
  std::vector<HWND> windows;
  EnumWindows(
      [](HWND window, LPARAM data) -> BOOL {
        if (IsWindowVisible(window)) reinterpret_cast<std::vector<HWND>*>(data)->push_back(window);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&windows));
  return windows;
}

HWND find_window(const std::string& title) {
  for (HWND window : top_level_windows())
    if (window_text(window) == title) return window;
  return nullptr;
}

std::vector<HWND> children(HWND parent) {
  std::vector<HWND> found;
  EnumChildWindows(
      parent,
      [](HWND window, LPARAM data) -> BOOL {
        reinterpret_cast<std::vector<HWND>*>(data)->push_back(window);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&found));
  return found;
}

int list_windows() {
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  GetMonitorInfoW(MonitorFromPoint({0, 0}, MONITOR_DEFAULTTOPRIMARY), &monitor);
  RECT frame{0, 0, 0, 0};
  AdjustWindowRect(&frame, WS_OVERLAPPEDWINDOW, FALSE);
  std::string out = "{\"work_area\":" + rect_json(monitor.rcWork) + ",\"frame\":" + rect_json(frame) + ",\"windows\":[";
  bool first = true;
  for (HWND window : top_level_windows()) {
    RECT outer{}, client{};
    GetWindowRect(window, &outer);
    GetClientRect(window, &client);
    POINT origin{0, 0};
    ClientToScreen(window, &origin);
    OffsetRect(&client, origin.x, origin.y);
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    out += std::string(first ? "" : ",") + "{\"title\":" + quoted(window_text(window)) +
           ",\"class\":" + quoted(class_name(window)) + ",\"process\":" + std::to_string(process) +
           ",\"rect\":" + rect_json(outer) + ",\"client\":" + rect_json(client) +
           ",\"enabled\":" + (IsWindowEnabled(window) ? "true" : "false") + ",\"children\":[";
    bool first_child = true;
    for (HWND child : children(window)) {
      RECT rect{};
      GetWindowRect(child, &rect);
      out += std::string(first_child ? "" : ",") + "{\"class\":" + quoted(class_name(child)) +
             ",\"text\":" + quoted(window_text(child)) + ",\"visible\":" + (IsWindowVisible(child) ? "true" : "false") +
             ",\"rect\":" + rect_json(rect) + "}";
      first_child = false;
    }
    out += "]}";
    first = false;
  }
  std::printf("%s]}\n", out.c_str());
  return 0;
}

int resize(const std::string& title, int width, int height) {
  HWND window = find_window(title);
  if (!window) return 2;
  return SetWindowPos(window, nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE) ? 0 : 1;
}

// Minimises or restores the window titled TITLE, as the user does with its title bar's buttons.
int show(const std::string& title, const std::string& how) {
  HWND window = find_window(title);
  if (!window) return 2;
  if (how != "minimize" && how != "restore") return 1;
  ShowWindow(window, how == "minimize" ? SW_MINIMIZE : SW_RESTORE);
  return 0;
}

// Of the windows titled TITLE (a dialog may share its owner's title), the one with the button.
int click(const std::string& title, const std::string& button) {
  if (!find_window(title)) return 2;
  for (HWND window : top_level_windows()) {
    if (window_text(window) != title) continue;
    for (HWND child : children(window))
      if (window_text(child) == button) {
        // What a click does: the button tells its dialog.
        PostMessageW(window, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(child), BN_CLICKED), reinterpret_cast<LPARAM>(child));
        return 0;
      }
  }
  return 3;
}

int close_box(const std::string& title) {
  HWND window = find_window(title);
  if (!window) return 2;
  return PostMessageW(window, WM_SYSCOMMAND, SC_CLOSE, 0) ? 0 : 1;
}

// As Windows ends a session: every top-level window is asked, then told whether it ends.
int end_session(const std::string& title) {
  HWND window = find_window(title);
  if (!window) return 2;
  DWORD_PTR may_end = FALSE;
  if (!SendMessageTimeoutW(window, WM_QUERYENDSESSION, 0, ENDSESSION_CLOSEAPP, SMTO_NORMAL, 30000, &may_end)) return 1;
  DWORD_PTR ignored = 0;
  SendMessageTimeoutW(window, WM_ENDSESSION, may_end ? TRUE : FALSE, ENDSESSION_CLOSEAPP, SMTO_NORMAL, 30000, &ignored);
  std::printf("%s\n", may_end ? "ends" : "refused");
  return 0;
}

// The shortcut's System.AppUserModel.ID through the shell's own shortcut object.
int app_id(const std::string& shortcut) {
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  IShellLinkW* link = nullptr;
  if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                              reinterpret_cast<void**>(&link))))
    return 1;
  IPersistFile* file = nullptr;
  IPropertyStore* store = nullptr;
  int status = 1;
  HRESULT step = link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file));
  if (SUCCEEDED(step)) step = file->Load(to_wide(shortcut.c_str()).c_str(), STGM_READ);
  if (SUCCEEDED(step)) step = link->QueryInterface(IID_IPropertyStore, reinterpret_cast<void**>(&store));
  if (FAILED(step)) std::fprintf(stderr, "app-id: 0x%08lx\n", static_cast<unsigned long>(step));
  if (SUCCEEDED(step)) {
    PROPVARIANT value;
    PropVariantInit(&value);
    if (SUCCEEDED(step = store->GetValue(PKEY_AppUserModel_ID, &value))) {
      std::printf("%s\n", value.vt == VT_LPWSTR ? to_utf8_lossy(value.pwszVal).c_str() : "");
      status = 0;
    }
    PropVariantClear(&value);
  }
  if (store) store->Release();
  if (file) file->Release();
  link->Release();
  return status;
}

int race(const std::string& good, const std::string& evil, int seconds) {
  wchar_t temp[MAX_PATH]{};
  GetTempPathW(MAX_PATH, temp);
  const std::wstring folder = temp;
  const std::wstring with = to_wide(evil.c_str());
  const std::wstring back = to_wide(good.c_str());
  const ULONGLONG until = GetTickCount64() + static_cast<ULONGLONG>(seconds) * 1000;
  unsigned long replaced = 0;
  while (GetTickCount64() < until) {
    WIN32_FIND_DATAW found{};
    HANDLE search = FindFirstFileW((folder + L"ns*.tmp").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) continue;
    do {
      const std::wstring target = folder + found.cFileName + L"\\MicrosoftEdgeWebview2Setup.exe";
      if (GetFileAttributesW(target.c_str()) == INVALID_FILE_ATTRIBUTES) continue;
      if (CopyFileW(with.c_str(), target.c_str(), FALSE)) ++replaced;
      CopyFileW(back.c_str(), target.c_str(), FALSE);
    } while (FindNextFileW(search, &found));
    FindClose(search);
  }
  std::printf("%lu\n", replaced);
  return 0;
}

int resources(const std::string& file) {
  HMODULE module =
      LoadLibraryExW(to_wide(file.c_str()).c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  if (!module) return 2;
  std::string out = "{\"icons\":[";
  if (HRSRC group = FindResourceW(module, MAKEINTRESOURCEW(32512), MAKEINTRESOURCEW(14))) {  // RT_GROUP_ICON
    const auto* bytes = static_cast<const BYTE*>(LockResource(LoadResource(module, group)));
    const WORD count = *reinterpret_cast<const WORD*>(bytes + 4);
    for (WORD i = 0; i < count; ++i) {
      const BYTE* entry = bytes + 6 + i * 14;  // GRPICONDIRENTRY
      const WORD bit_count = *reinterpret_cast<const WORD*>(entry + 6);
      const WORD id = *reinterpret_cast<const WORD*>(entry + 12);
      HRSRC image = FindResourceW(module, MAKEINTRESOURCEW(id), MAKEINTRESOURCEW(3));  // RT_ICON
      const auto* header =
          image ? static_cast<const BITMAPINFOHEADER*>(LockResource(LoadResource(module, image))) : nullptr;
      out += std::string(i ? "," : "") + "{\"width\":" + std::to_string(entry[0] ? entry[0] : 256) +
             ",\"height\":" + std::to_string(entry[1] ? entry[1] : 256) + ",\"bits\":" + std::to_string(bit_count) +
             ",\"bitmap_bits\":" + std::to_string(header && header->biSize == 40 ? header->biBitCount : 0) + "}";
    }
  }
  out += "],\"manifest\":";
  if (HRSRC manifest = FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24))) {
    const auto* text = static_cast<const char*>(LockResource(LoadResource(module, manifest)));
    out += quoted(std::string(text, SizeofResource(module, manifest)));
  } else {
    out += "null";
  }
  FreeLibrary(module);

  out += ",\"version\":{";
  const std::wstring path = to_wide(file.c_str());
  DWORD ignored = 0;
  std::vector<BYTE> block(GetFileVersionInfoSizeW(path.c_str(), &ignored));
  if (!block.empty() && GetFileVersionInfoW(path.c_str(), 0, DWORD(block.size()), block.data())) {
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    if (VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length) && fixed) {
      char version[64];
      std::snprintf(version, sizeof version, "%u.%u.%u.%u", HIWORD(fixed->dwFileVersionMS),
                    LOWORD(fixed->dwFileVersionMS), HIWORD(fixed->dwFileVersionLS), LOWORD(fixed->dwFileVersionLS));
      out += "\"FixedFileVersion\":" + quoted(version) + ",";
      std::snprintf(version, sizeof version, "%u.%u.%u.%u", HIWORD(fixed->dwProductVersionMS),
                    LOWORD(fixed->dwProductVersionMS), HIWORD(fixed->dwProductVersionLS),
                    LOWORD(fixed->dwProductVersionLS));
      out += "\"FixedProductVersion\":" + quoted(version) + ",";
    }
    WORD* translation = nullptr;
    if (VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translation), &length) &&
        length >= 4)
      out += "\"Translation\":[" + std::to_string(translation[0]) + "," + std::to_string(translation[1]) + "],";
    for (const wchar_t* name :
         {L"CompanyName", L"FileDescription", L"FileVersion", L"LegalCopyright", L"ProductName", L"ProductVersion"}) {
      wchar_t* value = nullptr;
      const std::wstring query = std::wstring(L"\\StringFileInfo\\000004b0\\") + name;
      if (VerQueryValueW(block.data(), query.c_str(), reinterpret_cast<void**>(&value), &length) && value)
        out += quoted(to_utf8_lossy(name)) + ":" + quoted(to_utf8_lossy(value)) + ",";
    }
    if (out.back() == ',') out.pop_back();
  }
  std::printf("%s}}\n", out.c_str());
  return 0;
}

// Wine's desktop process ends when its last window of another process is gone, and a program that
// starts while it is being started again may wait for it for good. A hidden window keeps it up.
// With a file, the file is held open too, shared for reading only, as a running program's file is:
// it cannot be deleted or replaced until standard input ends.
int hold(const char* file) {
  HANDLE held = INVALID_HANDLE_VALUE;
  if (file) {
    held = CreateFileW(to_wide(file).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (held == INVALID_HANDLE_VALUE) return 1;
  }
  HWND window = CreateWindowExW(0, L"STATIC", L"nuvro-window-probe hold", 0, 0, 0, 0, 0, nullptr, nullptr,
                                GetModuleHandleW(nullptr), nullptr);
  if (!window) return 1;
  std::printf("holding\n");
  std::fflush(stdout);
  while (std::getchar() != EOF) {
  }
  DestroyWindow(window);
  if (held != INVALID_HANDLE_VALUE) CloseHandle(held);
  return 0;
}

// The processes of this Wine session (Wine's tasklist prints nothing under Wine 8).
int list_processes() {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return 1;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  std::string out = "[";
  for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry))
    out += (out.size() > 1 ? "," : "") + quoted(to_utf8_lossy(entry.szExeFile));
  CloseHandle(snapshot);
  std::printf("%s]\n", out.c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string command = argc > 1 ? argv[1] : "";
  if (command == "windows") return list_windows();
  if (command == "resize" && argc == 5) return resize(argv[2], std::atoi(argv[3]), std::atoi(argv[4]));
  if (command == "click" && argc == 4) return click(argv[2], argv[3]);
  if (command == "show" && argc == 4) return show(argv[2], argv[3]);
  if (command == "close" && argc == 3) return close_box(argv[2]);
  if (command == "resources" && argc == 3) return resources(argv[2]);
  if (command == "hold" && argc <= 3) return hold(argc == 3 ? argv[2] : nullptr);
  if (command == "processes") return list_processes();
  if (command == "end-session" && argc == 3) return end_session(argv[2]);
  if (command == "app-id" && argc == 3) return app_id(argv[2]);
  if (command == "race" && argc == 5) return race(argv[2], argv[3], std::atoi(argv[4]));
  std::fprintf(stderr, "usage: nuvro-window-probe windows|resize|click|close|show|resources|hold|processes ...\n");
  return 64;
}
