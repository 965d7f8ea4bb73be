// The runtime settings a web view is created with.
#include "platform/windows/web_view/webview2_web_view.hpp"

#include "platform/windows/web_view/webview2_calls.hpp"
#include "platform/windows/wide_text.hpp"

namespace nuvro::windows_platform {

using namespace webview2;

Status<std::error_code> WebView2WebView::apply_settings() {
  const WebViewSettings& settings = engine_->settings();
  if (auto web_view13 = query<ICoreWebView2_13>(web_view_)) {  // runtimes without profiles skip this
    ComPtr<ICoreWebView2Profile> profile;
    NUVRO_TRY(check(web_view13->get_Profile(profile.ReleaseAndGetAddressOf())));
    if (!profile) return Failure{web_view_runtime_error(E_POINTER)};
    NUVRO_TRY(check(profile->put_PreferredColorScheme(
        theme_ == Theme::dark ? COREWEBVIEW2_PREFERRED_COLOR_SCHEME_DARK : COREWEBVIEW2_PREFERRED_COLOR_SCHEME_LIGHT)));
  }
  if (settings.background_color && !settings.transparent) {
    auto controller2 = query<ICoreWebView2Controller2>(controller_);
    if (!controller2) return Failure{web_view_runtime_error(E_NOINTERFACE)};
    const RgbaColor& color = *settings.background_color;
    NUVRO_TRY(check(controller2->put_DefaultBackgroundColor(runtime_color(color))));
  }

  ComPtr<ICoreWebView2Settings> runtime_settings;
  NUVRO_TRY(check(web_view_->get_Settings(runtime_settings.ReleaseAndGetAddressOf())));
  if (!runtime_settings) return Failure{web_view_runtime_error(E_POINTER)};
  NUVRO_TRY(check(runtime_settings->put_IsStatusBarEnabled(FALSE)));
  NUVRO_TRY(check(runtime_settings->put_AreDefaultContextMenusEnabled(TRUE)));
  NUVRO_TRY(check(runtime_settings->put_IsZoomControlEnabled(settings.zoom_hotkeys)));
  // A navigation that cannot reach its address shows the shell's offline page instead.
  NUVRO_TRY(check(runtime_settings->put_IsBuiltInErrorPageEnabled(FALSE)));
  NUVRO_TRY(check(runtime_settings->put_AreDevToolsEnabled(FALSE)));
  NUVRO_TRY(check(runtime_settings->put_IsScriptEnabled(!settings.scripts_disabled)));
  // The newer settings are skipped on runtimes that lack them. Browser accelerator keys keep the
  // runtime's default: nothing in this program switches them off.
  if (settings.user_agent)
    if (auto settings2 = query<ICoreWebView2Settings2>(runtime_settings))
      NUVRO_TRY(check(settings2->put_UserAgent(to_wide(*settings.user_agent).c_str())));
  if (auto settings4 = query<ICoreWebView2Settings4>(runtime_settings))
    NUVRO_TRY(check(settings4->put_IsGeneralAutofillEnabled(settings.general_autofill)));
  if (auto settings5 = query<ICoreWebView2Settings5>(runtime_settings))
    NUVRO_TRY(check(settings5->put_IsPinchZoomEnabled(settings.zoom_hotkeys)));
  if (auto settings6 = query<ICoreWebView2Settings6>(runtime_settings))
    NUVRO_TRY(check(settings6->put_IsSwipeNavigationEnabled(FALSE)));
  if (auto settings9 = query<ICoreWebView2Settings9>(runtime_settings))
    NUVRO_TRY(check(settings9->put_IsNonClientRegionSupportEnabled(TRUE)));
  return Done{};
}

}  // namespace nuvro::windows_platform
