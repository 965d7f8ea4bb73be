#pragma once

#include <windows.h>

namespace nuvro::windows_platform {

// Microsoft's WebView2 loader, loaded at run time from the program's folder or the system's.
class WebViewLoader {
 public:
  // Loads the loader and asks it once whether a runtime is available (only its result code counts).
  static WebViewLoader discover();

  bool runtime_available() const { return runtime_available_; }
  HMODULE module() const { return module_; }

 private:
  HMODULE module_ = nullptr;
  bool runtime_available_ = false;
};

}  // namespace nuvro::windows_platform
