/*
 * Loads the WebView2 loader and records whether it finds a runtime.
 */
#include "platform/windows/runtime_discovery.hpp"

#include <objbase.h>
#include <oleauto.h>

#include <string>

namespace nuvro::windows_platform {

WebViewLoader WebViewLoader::discover() {
  WebViewLoader loader;
  // The loader ships beside the program; the current folder is never searched.
  loader.module_ = LoadLibraryExW(L"WebView2Loader.dll", nullptr, LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
  // A missing loader or export also reads as no runtime; module() tells the first case apart.
  if (!loader.module_) return loader;

  using VersionQuery = HRESULT(STDAPICALLTYPE*)(PCWSTR browser_folder, LPWSTR* version);
  auto query = reinterpret_cast<VersionQuery>(
      reinterpret_cast<void*>(GetProcAddress(loader.module_, "GetAvailableCoreWebView2BrowserVersionString")));
  if (!query) return loader;

  LPWSTR version = nullptr;
  // A null folder asks for an installed runtime. The returned string belongs to the caller, hence
  // CoTaskMemFree.
  const HRESULT result = query(nullptr, &version);
  if (SUCCEEDED(result)) {
    const std::wstring text = version ? version : L"";  // the version itself is not used
    CoTaskMemFree(version);
    loader.runtime_available_ = true;
  } else {
    IErrorInfo* error = nullptr;
    // Takes the failure's error object off the thread.
    if (GetErrorInfo(0, &error) == S_OK && error) error->Release();
  }
  return loader;
}

}  // namespace nuvro::windows_platform
