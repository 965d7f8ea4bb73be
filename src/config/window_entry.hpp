#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <boost/json/fwd.hpp>
#include <boost/json/object.hpp>
#include "base/result.hpp"
#include "base/web_address.hpp"

namespace nuvro {

// Where a window starts: a path into the local content, or an external web address.
struct WindowUrl {
  enum class Kind { app, external };
  Kind kind = Kind::app;
  std::string text = "index.html";
  WebAddress external;  // the parsed address when kind is external

  static WindowUrl app_path(std::string path) { return {Kind::app, std::move(path), {}}; }
  // Parses `text` once; an address without a scheme is a path into the local content.
  static WindowUrl from_text(std::string text);
};

struct RgbaColor {
  std::uint8_t red = 0, green = 0, blue = 0, alpha = 255;
  bool operator==(const RgbaColor&) const = default;
};

struct OverflowMargin {
  std::uint32_t width = 0, height = 0;
  bool operator==(const OverflowMargin&) const = default;
};
using PreventOverflow = std::variant<bool, OverflowMargin>;

struct LogicalPosition {
  double x = 0, y = 0;
};

enum class Theme { light, dark };
enum class TitleBarStyle { visible, transparent, overlay };
enum class BackgroundThrottling { disabled, suspend, throttle };
enum class ScrollBarStyle { standard, fluent_overlay };

// One window and its web view. Member names follow the keys of the JSON form. The keys of other
// systems (macOS, iOS, Android, Linux desktops) are read, checked and kept as the record has
// them, and neither platform layer applies them: visibleOnAllWorkspaces, titleBarStyle,
// trafficLightPosition, hiddenTitle, acceptFirstMouse, tabbingIdentifier, windowEffects,
// backgroundThrottling, allowLinkPreview, disableInputAccessoryView, dataStoreIdentifier,
// limitNavigationsToAppBoundDomains, activityName, createdByActivityName,
// requestedBySceneIdentifier (`other_systems_keys`).
struct WindowEntry {
  std::string label = "main";
  bool create = true;
  WindowUrl url;
  std::optional<std::string> userAgent;
  bool dragDropEnabled = true;
  bool center = false;
  std::optional<double> x, y;
  double width = 800, height = 600;
  std::optional<double> minWidth, minHeight, maxWidth, maxHeight;
  std::optional<PreventOverflow> preventOverflow;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  std::string title = "Bexil App";
  bool fullscreen = false;
  bool focus = true;
  bool focusable = true;
  bool transparent = false;
  bool maximized = false;
  bool visible = true;
  bool decorations = true;
  bool alwaysOnBottom = false;
  bool alwaysOnTop = false;
  bool visibleOnAllWorkspaces = false;
  bool contentProtected = false;
  bool skipTaskbar = false;
  std::optional<std::string> windowClassname;
  bool noRedirectionBitmap = false;
  std::optional<Theme> theme;
  TitleBarStyle titleBarStyle = TitleBarStyle::visible;
  std::optional<LogicalPosition> trafficLightPosition;
  bool hiddenTitle = false;
  bool acceptFirstMouse = false;
  std::optional<std::string> tabbingIdentifier;
  std::optional<std::string> additionalBrowserArgs;
  bool shadow = true;
  std::optional<boost::json::object> windowEffects;
  bool incognito = false;
  std::optional<std::string> parent;
  std::optional<std::string> proxyUrl;
  bool zoomHotkeysEnabled = false;
  bool browserExtensionsEnabled = false;
  bool useHttpsScheme = false;
  std::optional<bool> devtools;
  std::optional<RgbaColor> backgroundColor;
  std::optional<BackgroundThrottling> backgroundThrottling;
  bool javascriptDisabled = false;
  bool allowLinkPreview = true;
  bool disableInputAccessoryView = false;
  std::optional<std::string> dataDirectory;
  std::optional<std::array<std::uint8_t, 16>> dataStoreIdentifier;
  ScrollBarStyle scrollBarStyle = ScrollBarStyle::standard;
  bool limitNavigationsToAppBoundDomains = false;
  std::optional<std::string> activityName;
  std::optional<std::string> createdByActivityName;
  std::optional<std::string> requestedBySceneIdentifier;
  bool generalAutofillEnabled = true;
};

// The keys of other systems, which a configuration may carry and the shell does not apply.
inline constexpr std::array<std::string_view, 15> other_systems_keys = {
    "visibleOnAllWorkspaces", "titleBarStyle",        "trafficLightPosition", "hiddenTitle",
    "acceptFirstMouse",       "tabbingIdentifier",    "windowEffects",        "backgroundThrottling",
    "allowLinkPreview",       "disableInputAccessoryView", "dataStoreIdentifier",
    "limitNavigationsToAppBoundDomains", "activityName", "createdByActivityName", "requestedBySceneIdentifier"};

// Reads the JSON form: absent keys keep their defaults; every key of several words (except
// "windowClassname") is also accepted hyphenated ("min-width"), and "disableInputAccessoryView"
// also as "disable_input_accessory_view". Unknown keys, repeated keys and values of the wrong
// type are errors that name the key.
Result<WindowEntry> window_entry_from_json(const boost::json::value& json);

}  // namespace nuvro
