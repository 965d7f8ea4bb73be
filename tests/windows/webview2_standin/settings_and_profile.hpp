#pragma once

// The stand-in runtime's settings and profile, which record every value the program puts. Tests only; never shipped.

#include "standin_objects.hpp"

namespace nuvro::standin {

using namespace webview2;
namespace json = boost::json;


class Settings final : public Object<ICoreWebView2Settings9, ICoreWebView2Settings, ICoreWebView2Settings2,
                                     ICoreWebView2Settings3, ICoreWebView2Settings4, ICoreWebView2Settings5,
                                     ICoreWebView2Settings6, ICoreWebView2Settings7, ICoreWebView2Settings8> {
 public:
  HRESULT STDMETHODCALLTYPE put_IsScriptEnabled(BOOL value) override {
    return put("Settings.put_IsScriptEnabled", value);
  }
  HRESULT STDMETHODCALLTYPE put_IsStatusBarEnabled(BOOL value) override {
    return put("Settings.put_IsStatusBarEnabled", value);
  }
  HRESULT STDMETHODCALLTYPE put_AreDevToolsEnabled(BOOL value) override {
    return put("Settings.put_AreDevToolsEnabled", value);
  }
  HRESULT STDMETHODCALLTYPE put_AreDefaultContextMenusEnabled(BOOL value) override {
    return put("Settings.put_AreDefaultContextMenusEnabled", value);
  }
  HRESULT STDMETHODCALLTYPE put_IsZoomControlEnabled(BOOL value) override {
    return put("Settings.put_IsZoomControlEnabled", value);
  }
  HRESULT STDMETHODCALLTYPE put_IsBuiltInErrorPageEnabled(BOOL value) override {
    return put("Settings.put_IsBuiltInErrorPageEnabled", value);
  }
  HRESULT STDMETHODCALLTYPE put_UserAgent(LPCWSTR value) override {
    record_value("Settings2.put_UserAgent", text_or_null(value));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_AreBrowserAcceleratorKeysEnabled(BOOL value) override {
    return put("Settings3.put_AreBrowserAcceleratorKeysEnabled", value);
  }
  HRESULT STDMETHODCALLTYPE put_IsGeneralAutofillEnabled(BOOL value) override {
    return put("Settings4.put_IsGeneralAutofillEnabled", value);
  }
  HRESULT STDMETHODCALLTYPE put_IsPinchZoomEnabled(BOOL value) override {
    return put("Settings5.put_IsPinchZoomEnabled", value);
  }
  HRESULT STDMETHODCALLTYPE put_IsSwipeNavigationEnabled(BOOL value) override {
    return put("Settings6.put_IsSwipeNavigationEnabled", value);
  }
  HRESULT STDMETHODCALLTYPE put_IsNonClientRegionSupportEnabled(BOOL value) override {
    return put("Settings9.put_IsNonClientRegionSupportEnabled", value);
  }

 private:
  static HRESULT put(std::string_view name, BOOL value) {
    record_value(name, value != FALSE);
    return S_OK;
  }
};

class Profile final : public Object<ICoreWebView2Profile> {
 public:
  HRESULT STDMETHODCALLTYPE put_PreferredColorScheme(COREWEBVIEW2_PREFERRED_COLOR_SCHEME value) override {
    record_value("Profile.put_PreferredColorScheme", static_cast<int>(value));
    return S_OK;
  }
};

}  // namespace nuvro::standin
