/*
 * Provides the two error categories, which share describe for their text and differ in name and
 * prefix.
 */
#include "platform/windows/windows_error.hpp"

#include "platform/windows/wide_text.hpp"

namespace nuvro::windows_platform {
namespace {

std::string describe(int value) {
  const auto code = static_cast<HRESULT>(value);
  // 0x80070005 has the Win32 facility and is looked up as 5; 0x80004005 has not and is looked up
  // whole.
  const DWORD system =
      HRESULT_FACILITY(code) == FACILITY_WIN32 ? static_cast<DWORD>(HRESULT_CODE(code)) : static_cast<DWORD>(code);
  return system_error_text(system);
}

class HresultCategory final : public std::error_category {
 public:
  const char* name() const noexcept override { return "HRESULT"; }
  std::string message(int value) const override { return describe(value); }
};

class WebView2Category final : public std::error_category {
 public:
  const char* name() const noexcept override { return "WebView2"; }
  std::string message(int value) const override { return "WebView2 error: " + describe(value); }
};

}  // namespace

const std::error_category& hresult_category() {
  // One object per category, because std::error_code compares categories by address.
  static const HresultCategory category;
  return category;
}

const std::error_category& webview2_category() {
  static const WebView2Category category;
  return category;
}

}  // namespace nuvro::windows_platform
