/*
 * Supplies the COM object from which the WebView2 runtime reads its environment settings, and the
 * name of the user's interface language. The object keeps one EnvironmentOptionValues: a setter
 * overwrites a value there and the matching getter returns it from then on. Texts go out as copies
 * that the caller frees. A few options are fixed, so their getters give a constant answer whatever
 * was set.
 */
#include "platform/windows/loader/webview2_environment_options.hpp"

#include <winnls.h>

#include <atomic>
#include <cstring>

namespace nuvro::windows_platform {
namespace {

using namespace webview2;

// Copies `text` with its terminator into memory from CoTaskMemAlloc, which the caller releases
// with CoTaskMemFree, as COM expects of returned strings. "en-US" takes (5 + 1) * 2 = 12 bytes.
// When memory runs out, *value is left null.
HRESULT copy_out(const std::wstring& text, LPWSTR* value) {
  if (!value) return E_POINTER;
  const size_t bytes = (text.size() + 1) * sizeof(wchar_t);
  *value = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
  if (!*value) return E_OUTOFMEMORY;
  std::memcpy(*value, text.c_str(), bytes);
  return S_OK;
}

// Writes a plain value through the caller's pointer, or returns E_POINTER for null. Getters that
// hold a bool name T as BOOL, because deducing it from a bool and a BOOL* would conflict.
template <class T>
HRESULT read_out(T held, T* value) {
  if (!value) return E_POINTER;
  *value = held;
  return S_OK;
}

// One object implements the first options interface and versions 2 to 8, so a reader can query for
// the newest version it knows and still reach the same values.
class EnvironmentOptions final
    : public ComObjectOf<ICoreWebView2EnvironmentOptions, ICoreWebView2EnvironmentOptions2,
                         ICoreWebView2EnvironmentOptions3, ICoreWebView2EnvironmentOptions4,
                         ICoreWebView2EnvironmentOptions5, ICoreWebView2EnvironmentOptions6,
                         ICoreWebView2EnvironmentOptions7, ICoreWebView2EnvironmentOptions8> {
 public:
  explicit EnvironmentOptions(EnvironmentOptionValues values) : values_(std::move(values)) {}

  HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* value) override {
    return copy_out(values_.browser_arguments, value);
  }
  HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR value) override {
    // Null counts as empty text; a std::wstring must not be assigned from a null pointer.
    values_.browser_arguments = value ? value : L"";
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* value) override { return copy_out(values_.language, value); }
  HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR value) override {
    values_.language = value ? value : L"";
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* value) override {
    return copy_out(values_.target_compatible_version, value);
  }
  HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR value) override {
    values_.target_compatible_version = value ? value : L"";
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* value) override {
    return read_out<BOOL>(FALSE, value);
  }
  // The value is accepted and dropped: after TRUE is put, the getter still answers FALSE.
  // Returning S_OK lets a caller that sets every option carry on.
  HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL) override { return S_OK; }

  HRESULT STDMETHODCALLTYPE get_ExclusiveUserDataFolderAccess(BOOL* value) override {
    return read_out<BOOL>(FALSE, value);
  }
  HRESULT STDMETHODCALLTYPE put_ExclusiveUserDataFolderAccess(BOOL) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE get_IsCustomCrashReportingEnabled(BOOL* value) override {
    return read_out<BOOL>(FALSE, value);
  }
  HRESULT STDMETHODCALLTYPE put_IsCustomCrashReportingEnabled(BOOL) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetCustomSchemeRegistrations(UINT32* count, void*** registrations) override {
    // Both pointers are checked before either is written, so a refused call changes nothing. A
    // count of 0 with a null array says that no custom scheme is registered and leaves the caller
    // nothing to free.
    if (!count || !registrations) return E_POINTER;
    *count = 0;
    *registrations = nullptr;
    return S_OK;
  }
  // Refused openly, since the getter always reports an empty list and the registrations would be
  // lost.
  HRESULT STDMETHODCALLTYPE SetCustomSchemeRegistrations(UINT32, void**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_EnableTrackingPrevention(BOOL* value) override {
    return read_out<BOOL>(values_.tracking_prevention, value);
  }
  HRESULT STDMETHODCALLTYPE put_EnableTrackingPrevention(BOOL value) override {
    // Any nonzero BOOL becomes true, so a put of 2 reads back as 1.
    values_.tracking_prevention = value;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_AreBrowserExtensionsEnabled(BOOL* value) override {
    return read_out<BOOL>(values_.browser_extensions, value);
  }
  HRESULT STDMETHODCALLTYPE put_AreBrowserExtensionsEnabled(BOOL value) override {
    values_.browser_extensions = value;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ChannelSearchKind(COREWEBVIEW2_CHANNEL_SEARCH_KIND* value) override {
    return read_out(values_.channel_search_kind, value);
  }
  HRESULT STDMETHODCALLTYPE put_ChannelSearchKind(COREWEBVIEW2_CHANNEL_SEARCH_KIND value) override {
    values_.channel_search_kind = value;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ReleaseChannels(COREWEBVIEW2_RELEASE_CHANNELS* value) override {
    return read_out(values_.release_channels, value);
  }
  HRESULT STDMETHODCALLTYPE put_ReleaseChannels(COREWEBVIEW2_RELEASE_CHANNELS value) override {
    values_.release_channels = value;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ScrollBarStyle(COREWEBVIEW2_SCROLLBAR_STYLE* value) override {
    return read_out(values_.scroll_bar_style, value);
  }
  HRESULT STDMETHODCALLTYPE put_ScrollBarStyle(COREWEBVIEW2_SCROLLBAR_STYLE value) override {
    values_.scroll_bar_style = value;
    return S_OK;
  }

 private:
  // Private, so that the object cannot be put on the stack or deleted by whoever holds it; being
  // virtual, it can still be run through the base class.
  ~EnvironmentOptions() override = default;
  EnvironmentOptionValues values_;
};

}  // namespace

ComPtr<ICoreWebView2EnvironmentOptions> make_environment_options(EnvironmentOptionValues values) {
  // The new object goes straight into `adopt`, and callers see only the first interface; the later
  // versions are reached by query.
  return adopt<ICoreWebView2EnvironmentOptions>(new EnvironmentOptions(std::move(values)));
}

std::wstring user_interface_language() {
  wchar_t name[32] = {};
  // The language id is widened to a locale id with the default sort order and then named: 0x0409
  // gives "en-US". The flag also allows a name without a region, such as "en". On failure, which
  // includes a name that does not fit 32 characters with its terminator, the result is empty text.
  if (!LCIDToLocaleName(MAKELCID(GetUserDefaultUILanguage(), SORT_DEFAULT), name, 32, LOCALE_ALLOW_NEUTRAL_NAMES))
    return L"";
  return name;
}

}  // namespace nuvro::windows_platform
