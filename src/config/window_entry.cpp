/*
 * Turns one JSON object into a WindowEntry through two tables built on first use and never changed
 * afterwards. A key is looked up in canonical_names() to settle its spelling, then in
 * readers_by_key() to get the Reader that converts the value and stores it in its member.
 * Converters report what they expected without knowing the key; window_entry_from_json puts the
 * key in front of that text. The first failure ends the reading, and the half-filled entry is
 * dropped. Since canonical_names() is derived from readers_by_key(), a key added to the latter is
 * accepted in its spellings without further work.
 */
#include "config/window_entry.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <functional>
#include <limits>
#include <map>
#include <set>
#include <string_view>

#include <boost/json/value.hpp>

namespace nuvro {
namespace json = boost::json;

// Never fails: whatever WebAddress::parse refuses becomes an app path. The text is moved only
// after parsing, because both outcomes keep the original spelling.
WindowUrl WindowUrl::from_text(std::string text) {
  auto parsed = WebAddress::parse(text);
  if (parsed) return {Kind::external, std::move(text), std::move(*parsed)};
  return app_path(std::move(text));
}

namespace {

using Reader = std::function<Status<>(WindowEntry&, const json::value&)>;

std::string type_error(std::string_view expected) { return "invalid type: expected " + std::string(expected); }

// Strict, without coercion: 0, 1 and "true" are refused.
Result<bool> read_bool(const json::value& v) {
  if (v.is_bool()) return v.get_bool();
  return Failure{type_error("a boolean")};
}

// Boost.JSON keeps a number as int64, uint64 or double depending on how it was written, so 800 and
// 800.5 arrive as different kinds and all three have to be accepted. Integers beyond 2^53 may be
// rounded by the conversion.
Result<double> read_number(const json::value& v) {
  if (v.is_double()) return v.get_double();
  if (v.is_int64()) return static_cast<double>(v.get_int64());
  if (v.is_uint64()) return static_cast<double>(v.get_uint64());
  return Failure{type_error("a number")};
}

// Copies the characters out, so the entry does not depend on the JSON value staying alive.
Result<std::string> read_string(const json::value& v) {
  if (v.is_string()) return std::string(v.get_string());
  return Failure{type_error("a string")};
}

// Accepts integers from 0 to the maximum of Int and refuses the rest instead of wrapping. With
// std::uint8_t, 255 passes while 256, -1 and 3.0 fail, the last because it is held as a double.
template <class Int>
Result<Int> read_integer(const json::value& v) {
  // The sign test has to come before the cast: -1 turned into std::uint64_t would be a huge
  // positive number.
  if (v.is_int64() && v.get_int64() >= 0 &&
      static_cast<std::uint64_t>(v.get_int64()) <= std::numeric_limits<Int>::max())
    return static_cast<Int>(v.get_int64());
  // The Boost.JSON parser picks uint64 only for values above the int64 range, but a value built in
  // code can hold a small number this way.
  if (v.is_uint64() && v.get_uint64() <= std::numeric_limits<Int>::max()) return static_cast<Int>(v.get_uint64());
  return Failure{type_error("an unsigned integer of " + std::to_string(sizeof(Int) * 8) + " bits")};
}

// Matches the exact, case-sensitive spelling. The list of names grows while the choices are
// scanned, so it is complete by the time nothing has matched: "blue" for a theme gives `unknown
// variant: expected one of "light", "dark"`. A value that is not a string ends in the same
// message.
template <class T>
Result<T> read_choice(const json::value& v, std::initializer_list<std::pair<std::string_view, T>> choices) {
  std::string names;
  for (const auto& [name, value] : choices) {
    if (v.is_string() && v.get_string() == name) return value;
    names += (names.empty() ? "\"" : ", \"") + std::string(name) + "\"";
  }
  return Failure{"unknown variant: expected one of " + names};
}

// A plain false is stored as a variant holding false, which stays distinct from null:
// optional_field handles null before this converter runs and leaves the member empty.
Result<PreventOverflow> read_prevent_overflow(const json::value& v) {
  if (v.is_bool()) return PreventOverflow{v.get_bool()};
  if (const json::object* o = v.if_object()) {
    OverflowMargin margin;
    // Both members are required once the object form is used, and each must fit 32 unsigned bits.
    // Other members of the object are ignored.
    for (auto [name, target] : {std::pair{"width", &margin.width}, std::pair{"height", &margin.height}}) {
      const json::value* member = o->if_contains(name);
      if (!member) return Failure{"missing field `" + std::string(name) + "`"};
      auto n = read_integer<std::uint32_t>(*member);
      if (!n) return Failure{n.error()};
      *target = *n;
    }
    return PreventOverflow{margin};
  }
  return Failure{type_error("a boolean or an object with width and height")};
}

Result<RgbaColor> read_color(const json::value& v) {
  // Alpha starts at 255, so each form that leaves it out yields an opaque colour.
  std::array<std::uint8_t, 4> channels{0, 0, 0, 255};
  auto channel = [](const json::value& c) { return read_integer<std::uint8_t>(c); };
  if (const json::array* a = v.if_array()) {
    // The size is checked before the loop because i also indexes the four channels.
    if (a->size() != 3 && a->size() != 4) return Failure{std::string("a colour array has 3 or 4 members")};
    for (std::size_t i = 0; i < a->size(); ++i) {
      auto c = channel((*a)[i]);
      if (!c) return Failure{c.error()};
      channels[i] = *c;
    }
  } else if (const json::object* o = v.if_object()) {
    const char* names[] = {"red", "green", "blue", "alpha"};
    for (std::size_t i = 0; i < 4; ++i) {
      const json::value* member = o->if_contains(names[i]);
      if (!member) {
        // Alpha is the last name, so leaving the loop here skips nothing else and keeps the preset
        // 255. Red, green and blue have no such default.
        if (i == 3) break;
        return Failure{"missing field `" + std::string(names[i]) + "`"};
      }
      auto c = channel(*member);
      if (!c) return Failure{c.error()};
      channels[i] = *c;
    }
  } else if (const json::string* s = v.if_string()) {
    const std::string_view hex(*s);
    // The length test comes first so that hex[0] exists. Both lengths also leave an even number of
    // digits after the #, which gives each substr below exactly two characters.
    if (hex.size() != 7 && hex.size() != 9) return Failure{std::string("a colour text is #RRGGBB or #RRGGBBAA")};
    if (hex[0] != '#') return Failure{std::string("a colour text begins with #")};
    // Steps through the digit pairs; i / 2 turns the odd text index into the channel index.
    // "#1E90FF80" is read at i = 1, 3, 5, 7 into channels 0 to 3 as 30, 144, 255, 128.
    for (std::size_t i = 1; i < hex.size(); i += 2) {
      const std::string_view digits = hex.substr(i, 2);
      // The cast to unsigned char is required: std::isxdigit has undefined behaviour for negative
      // char values, which non-ASCII text can produce.
      const bool both_hex = std::all_of(digits.begin(), digits.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
      std::uint8_t value = 0;
      // Comparing the end pointer makes sure both digits were consumed, as from_chars also
      // succeeds on a shorter valid prefix.
      if (!both_hex || std::from_chars(digits.data(), digits.data() + 2, value, 16).ptr != digits.data() + 2)
        return Failure{std::string("invalid hexadecimal digit in colour")};
      channels[i / 2] = value;
    }
  } else {
    return Failure{type_error("a colour as an array, an object or a #RRGGBB text")};
  }
  return RgbaColor{channels[0], channels[1], channels[2], channels[3]};
}

// The length must be exactly 16 and each member an integer from 0 to 255; nothing is padded or
// cut.
Result<std::array<std::uint8_t, 16>> read_16_bytes(const json::value& v) {
  const json::array* a = v.if_array();
  if (!a || a->size() != 16) return Failure{type_error("an array of 16 bytes")};
  std::array<std::uint8_t, 16> bytes{};
  for (std::size_t i = 0; i < 16; ++i) {
    auto b = read_integer<std::uint8_t>((*a)[i]);
    if (!b) return Failure{b.error()};
    bytes[i] = *b;
  }
  return bytes;
}

// Both coordinates are required, but their range is not limited: negative and fractional values
// pass through read_number.
Result<LogicalPosition> read_position(const json::value& v) {
  const json::object* o = v.if_object();
  if (!o) return Failure{type_error("an object with x and y")};
  LogicalPosition p;
  for (auto [name, target] : {std::pair{"x", &p.x}, std::pair{"y", &p.y}}) {
    const json::value* member = o->if_contains(name);
    if (!member) return Failure{"missing field `" + std::string(name) + "`"};
    auto n = read_number(*member);
    if (!n) return Failure{n.error()};
    *target = *n;
  }
  return p;
}

// Binds a member to a converter; optional members also take null.
template <class T, class Convert>
Reader field(T WindowEntry::*member, Convert convert) {
  // The member pointer and the converter are captured by value because the Reader outlives this
  // call. The member is assigned only after a successful conversion, so a failure leaves its
  // earlier value in place. Null gets no special treatment here and is refused by the converter.
  return [member, convert](WindowEntry& entry, const json::value& v) -> Status<> {
    auto value = convert(v);
    if (!value) return Failure{value.error()};
    entry.*member = std::move(*value);
    return Done{};
  };
}
template <class T, class Convert>
Reader optional_field(std::optional<T> WindowEntry::*member, Convert convert) {
  return [member, convert](WindowEntry& entry, const json::value& v) -> Status<> {
    // Null has to be caught before the conversion, since the converters bound here refuse it. It
    // clears the member, which for the window entry's optional members equals leaving the key out.
    if (v.is_null()) {
      entry.*member = std::nullopt;
      return Done{};
    }
    auto value = convert(v);
    if (!value) return Failure{value.error()};
    entry.*member = std::move(*value);
    return Done{};
  };
}

// The one list of accepted keys. A WindowEntry member without a line here cannot be set from JSON,
// and its key is reported as unknown. Choose field or optional_field by the member's type; the
// converter's result must be assignable to it.
const std::map<std::string, Reader, std::less<>>& readers_by_key() {
  static const std::map<std::string, Reader, std::less<>> readers = [] {
    using E = WindowEntry;
    const auto text = [](const json::value& v) { return read_string(v); };
    const auto flag = [](const json::value& v) { return read_bool(v); };
    const auto number = [](const json::value& v) { return read_number(v); };
    std::map<std::string, Reader, std::less<>> r;
    r["label"] = field(&E::label, text);
    r["create"] = field(&E::create, flag);
    // Any string is accepted, because from_text falls back to an app path; only a value of another
    // type fails.
    r["url"] = field(&E::url, [](const json::value& v) -> Result<WindowUrl> {
      auto s = read_string(v);
      if (!s) return Failure{s.error()};
      return WindowUrl::from_text(std::move(*s));
    });
    r["userAgent"] = optional_field(&E::userAgent, text);
    r["dragDropEnabled"] = field(&E::dragDropEnabled, flag);
    r["center"] = field(&E::center, flag);
    r["x"] = optional_field(&E::x, number);
    r["y"] = optional_field(&E::y, number);
    r["width"] = field(&E::width, number);
    r["height"] = field(&E::height, number);
    r["minWidth"] = optional_field(&E::minWidth, number);
    r["minHeight"] = optional_field(&E::minHeight, number);
    r["maxWidth"] = optional_field(&E::maxWidth, number);
    r["maxHeight"] = optional_field(&E::maxHeight, number);
    r["preventOverflow"] = optional_field(&E::preventOverflow, read_prevent_overflow);
    r["resizable"] = field(&E::resizable, flag);
    r["maximizable"] = field(&E::maximizable, flag);
    r["minimizable"] = field(&E::minimizable, flag);
    r["closable"] = field(&E::closable, flag);
    r["title"] = field(&E::title, text);
    r["fullscreen"] = field(&E::fullscreen, flag);
    r["focus"] = field(&E::focus, flag);
    r["focusable"] = field(&E::focusable, flag);
    r["transparent"] = field(&E::transparent, flag);
    r["maximized"] = field(&E::maximized, flag);
    r["visible"] = field(&E::visible, flag);
    r["decorations"] = field(&E::decorations, flag);
    r["alwaysOnBottom"] = field(&E::alwaysOnBottom, flag);
    r["alwaysOnTop"] = field(&E::alwaysOnTop, flag);
    r["visibleOnAllWorkspaces"] = field(&E::visibleOnAllWorkspaces, flag);
    r["contentProtected"] = field(&E::contentProtected, flag);
    r["skipTaskbar"] = field(&E::skipTaskbar, flag);
    r["windowClassname"] = optional_field(&E::windowClassname, text);
    r["noRedirectionBitmap"] = field(&E::noRedirectionBitmap, flag);
    // The spellings in these choice lists are part of the JSON form and differ in case between
    // keys: "dark" here, but "Overlay" for titleBarStyle.
    r["theme"] = optional_field(&E::theme, [](const json::value& v) {
      return read_choice<Theme>(v, {{"light", Theme::light}, {"dark", Theme::dark}});
    });
    r["titleBarStyle"] = field(&E::titleBarStyle, [](const json::value& v) {
      return read_choice<TitleBarStyle>(v, {{"Visible", TitleBarStyle::visible},
                                            {"Transparent", TitleBarStyle::transparent},
                                            {"Overlay", TitleBarStyle::overlay}});
    });
    r["trafficLightPosition"] = optional_field(&E::trafficLightPosition, read_position);
    r["hiddenTitle"] = field(&E::hiddenTitle, flag);
    r["acceptFirstMouse"] = field(&E::acceptFirstMouse, flag);
    r["tabbingIdentifier"] = optional_field(&E::tabbingIdentifier, text);
    r["additionalBrowserArgs"] = optional_field(&E::additionalBrowserArgs, text);
    r["shadow"] = field(&E::shadow, flag);
    // The object is copied whole and its members are not checked here, so mistakes inside it do
    // not surface while the entry is read.
    r["windowEffects"] = optional_field(&E::windowEffects, [](const json::value& v) -> Result<json::object> {
      if (const json::object* o = v.if_object()) return *o;
      return Failure{type_error("an object")};
    });
    r["incognito"] = field(&E::incognito, flag);
    r["parent"] = optional_field(&E::parent, text);
    r["proxyUrl"] = optional_field(&E::proxyUrl, text);
    r["zoomHotkeysEnabled"] = field(&E::zoomHotkeysEnabled, flag);
    r["browserExtensionsEnabled"] = field(&E::browserExtensionsEnabled, flag);
    r["useHttpsScheme"] = field(&E::useHttpsScheme, flag);
    r["devtools"] = optional_field(&E::devtools, flag);
    r["backgroundColor"] = optional_field(&E::backgroundColor, read_color);
    r["backgroundThrottling"] = optional_field(&E::backgroundThrottling, [](const json::value& v) {
      return read_choice<BackgroundThrottling>(v, {{"disabled", BackgroundThrottling::disabled},
                                                   {"suspend", BackgroundThrottling::suspend},
                                                   {"throttle", BackgroundThrottling::throttle}});
    });
    r["javascriptDisabled"] = field(&E::javascriptDisabled, flag);
    r["allowLinkPreview"] = field(&E::allowLinkPreview, flag);
    r["disableInputAccessoryView"] = field(&E::disableInputAccessoryView, flag);
    r["dataDirectory"] = optional_field(&E::dataDirectory, text);
    r["dataStoreIdentifier"] = optional_field(&E::dataStoreIdentifier, read_16_bytes);
    // The JSON word "default" maps to the enumerator standard, as default is a C++ keyword and
    // cannot name one.
    r["scrollBarStyle"] = field(&E::scrollBarStyle, [](const json::value& v) {
      return read_choice<ScrollBarStyle>(
          v, {{"default", ScrollBarStyle::standard}, {"fluentOverlay", ScrollBarStyle::fluent_overlay}});
    });
    r["limitNavigationsToAppBoundDomains"] = field(&E::limitNavigationsToAppBoundDomains, flag);
    r["activityName"] = optional_field(&E::activityName, text);
    r["createdByActivityName"] = optional_field(&E::createdByActivityName, text);
    r["requestedBySceneIdentifier"] = optional_field(&E::requestedBySceneIdentifier, text);
    r["generalAutofillEnabled"] = field(&E::generalAutofillEnabled, flag);
    return r;
  }();
  return readers;
}

// "minWidth" -> "min-width"
std::string hyphenated(std::string_view camel) {
  // Each ASCII capital gets its own hyphen, so a run of capitals would be split letter by letter.
  // A key without capitals comes back unchanged.
  std::string out;
  for (char c : camel) {
    if (c >= 'A' && c <= 'Z') {
      out += '-';
      out += static_cast<char>(c - 'A' + 'a');
    } else {
      out += c;
    }
  }
  return out;
}

// Every accepted spelling of a key, mapped to its canonical (camel case) name.
const std::map<std::string, std::string, std::less<>>& canonical_names() {
  // std::less<> allows lookups by std::string_view without building a std::string for each JSON
  // key.
  static const std::map<std::string, std::string, std::less<>> names = [] {
    std::map<std::string, std::string, std::less<>> n;
    for (const auto& [key, reader] : readers_by_key()) {
      n[key] = key;
      // For a one-word key such as "title" both assignments write the same pair. "windowClassname"
      // is left out, so "window-classname" is an unknown field.
      if (key != "windowClassname") n[hyphenated(key)] = key;
    }
    // hyphenated() never produces underscores, so this spelling needs a line of its own.
    n["disable_input_accessory_view"] = "disableInputAccessoryView";
    return n;
  }();
  return names;
}

}  // namespace

Result<WindowEntry> window_entry_from_json(const json::value& value) {
  const json::object* object = value.if_object();
  if (!object) return Failure{std::string("invalid type: expected a window entry object")};
  WindowEntry entry;
  // Holds canonical names as views into the strings of the static canonical_names() map, which
  // outlives this call.
  std::set<std::string_view> seen;
  for (const auto& member : *object) {
    const auto name = canonical_names().find(std::string_view(member.key()));
    if (name == canonical_names().end()) return Failure{"unknown field `" + std::string(member.key()) + "`"};
    // Comparing canonical names catches two spellings of one key: "minWidth" next to "min-width"
    // is refused, although the JSON object holds them as distinct keys.
    if (!seen.insert(name->second).second) return Failure{"duplicate field `" + name->second + "`"};
    // The lookup cannot miss, because each canonical name is taken from the keys of
    // readers_by_key(); that is why the iterator is used without a check.
    auto read = readers_by_key().find(name->second)->second(entry, member.value());
    // Reports the key as the input spelled it, for example "field `min-width`: invalid type:
    // expected a number".
    if (!read) return Failure{"field `" + std::string(member.key()) + "`: " + read.error()};
  }
  return entry;
}

}  // namespace nuvro
