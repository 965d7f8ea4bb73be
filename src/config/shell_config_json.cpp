/*
 * Reads the shell's configuration from JSON text into typed records and stops at the first error.
 * Objects with a fixed set of keys are described by a Members table from key to reader;
 * read_object runs the table, and the readers write through references into the record being
 * built. shell_config_from_json parses the text, reads the top-level object with nested tables for
 * its parts, then applies the checks that need the filled record: a window exists, the first one
 * starts at an https address, and the version parses. On failure the half-read record is dropped
 * and only the error text is returned.
 */
#include "config/shell_config_json.hpp"

#include <functional>
#include <map>
#include <set>

#include <boost/json/parse.hpp>

namespace nuvro {
namespace json = boost::json;

namespace {

using Members = std::map<std::string_view, std::function<Status<>(const json::value&)>>;

// Reads an object member by member: each key of `members` at most once, no other key, and every
// key of `required`.
Status<> read_object(const json::value& value, std::string_view what, const Members& members,
                     std::initializer_list<std::string_view> required) {
  const json::object* object = value.if_object();
  if (!object) return Failure{"invalid type: expected " + std::string(what)};
  std::set<std::string_view> seen;
  for (const auto& member : *object) {
    const auto reader = members.find(std::string_view(member.key()));
    if (reader == members.end()) return Failure{"unknown field `" + std::string(member.key()) + "`"};
    seen.insert(reader->first);
    // Each level puts its key in front, so a wrong freezePrototype names security first and then
    // freezePrototype.
    if (auto read = reader->second(member.value()); !read)
      return Failure{"field `" + std::string(member.key()) + "`: " + read.error()};
  }
  for (std::string_view key : required)
    if (!seen.contains(key)) return Failure{"missing field `" + std::string(key) + "`"};
  return Done{};
}

// Returns a reader that holds a reference to the target, so the target must stay alive, and in
// place, until read_object has run. The type is tested first, and a wrong value leaves the target
// as it was.
auto text_into(std::string& target) {
  return [&target](const json::value& value) -> Status<> {
    if (!value.is_string()) return Failure{std::string("invalid type: expected a string")};
    target = std::string(value.get_string());
    return Done{};
  };
}

auto optional_text_into(std::optional<std::string>& target) {
  return [&target](const json::value& value) -> Status<> {
    // Null counts as not set: the target keeps its value, which is nullopt in a fresh record.
    if (value.is_null()) return Done{};
    if (!value.is_string()) return Failure{std::string("invalid type: expected a string or null")};
    target = std::string(value.get_string());
    return Done{};
  };
}

auto flag_into(bool& target) {
  return [&target](const json::value& value) -> Status<> {
    if (!value.is_bool()) return Failure{std::string("invalid type: expected a boolean")};
    target = value.get_bool();
    return Done{};
  };
}

Status<> read_windows(const json::value& value, std::vector<WindowEntry>& windows) {
  const json::array* array = value.if_array();
  if (!array) return Failure{std::string("invalid type: expected an array of window entries")};
  for (std::size_t i = 0; i < array->size(); ++i) {
    auto entry = window_entry_from_json((*array)[i]);
    // The index counts from zero. Entries read before a failing one stay in the vector, but the
    // caller returns only the error.
    if (!entry) return Failure{"window " + std::to_string(i) + ": " + entry.error()};
    windows.push_back(std::move(*entry));
  }
  return Done{};
}

// No key is required, so an absent one keeps the default from SecuritySettings.
Status<> read_security(const json::value& value, SecuritySettings& security) {
  Members members{
      {"contentSecurityPolicy", optional_text_into(security.contentSecurityPolicy)},
      {"freezePrototype", flag_into(security.freezePrototype)},
      {"pattern",
       [&](const json::value& v) -> Status<> {
         // Comparing whole JSON values also refuses anything that is not a string, without a
         // separate type test.
         if (v != json::value("brownfield")) return Failure{std::string("unknown variant: expected \"brownfield\"")};
         security.pattern = BridgePattern::brownfield;
         return Done{};
       }},
      {"capabilities",
       [&](const json::value& v) -> Status<> {
         if (!v.is_array()) return Failure{std::string("invalid type: expected an array")};
         security.capabilities.assign(v.get_array().begin(), v.get_array().end());
         return Done{};
       }},
      {"responseHeaders",
       [&](const json::value& v) -> Status<> {
         if (v.is_null()) return Done{};
         if (!v.is_object()) return Failure{std::string("invalid type: expected an object or null")};
         // Filled apart and moved in at the end, so a bad header leaves responseHeaders untouched.
         // An empty object gives an empty map, whereas null leaves nullopt.
         std::map<std::string, std::string> headers;
         for (const auto& header : v.get_object()) {
           if (!header.value().is_string())
             return Failure{"header `" + std::string(header.key()) + "`: invalid type: expected a string"};
           headers[std::string(header.key())] = std::string(header.value().get_string());
         }
         security.responseHeaders = std::move(headers);
         return Done{};
       }},
  };
  return read_object(value, "an object of security settings", members, {});
}

// Looks at "type" before anything else, because it decides which other keys are allowed: "silent"
// is accepted with "installer" and unknown with "fixedRuntime". The mode is replaced only after
// the whole object has been read.
Status<> read_install_mode(const json::value& value, WebviewInstallMode& mode) {
  const json::object* object = value.if_object();
  const json::value* type = object ? object->if_contains("type") : nullptr;
  if (!type || !type->is_string()) return Failure{std::string("missing field `type`")};
  if (type->get_string() == "installer") {
    InstallerInstall installer;
    // read_object goes over the same object again and meets "type" once more, so the table needs a
    // reader for it that does nothing; without it the key would be unknown. "silent" may be left
    // out and then stays true.
    auto read = read_object(value, "an installer mode",
                            {{"type", [](const json::value&) -> Status<> { return Done{}; }},
                             {"installer", text_into(installer.installer)},
                             {"silent", flag_into(installer.silent)}},
                            {"installer"});
    if (!read) return read;
    mode = std::move(installer);
    return Done{};
  }
  if (type->get_string() == "fixedRuntime") {
    FixedRuntimeInstall fixed;
    auto read = read_object(
        value, "a fixed-runtime mode",
        {{"type", [](const json::value&) -> Status<> { return Done{}; }}, {"path", text_into(fixed.relative_folder)}},
        {"path"});
    if (!read) return read;
    mode = std::move(fixed);
    return Done{};
  }
  return Failure{std::string("field `type`: unknown variant: expected \"installer\" or \"fixedRuntime\"")};
}

// A plain string means a folder, an object means a web address; for any other kind read_object
// reports the type error.
Status<> read_front_end(const json::value& value, FrontEnd& front_end) {
  if (value.is_string()) {
    front_end = LocalContentFolder{std::string(value.get_string())};
    return Done{};
  }
  std::string address;
  auto read =
      read_object(value, "a folder or an object with an address", {{"address", text_into(address)}}, {"address"});
  if (!read) return read;
  auto parsed = WebAddress::parse(address);
  if (!parsed) return Failure{"field `address`: " + address + " is not an absolute address"};
  front_end = WebFrontEnd{std::move(*parsed)};
  return Done{};
}

}  // namespace

Result<ReadConfiguration> shell_config_from_json(std::string_view json_text, std::string_view version) {
  boost::system::error_code error;
  const json::value value = json::parse(json_text, error);
  if (error) return Failure{"not JSON: " + error.message()};

  ReadConfiguration read;
  ShellConfig& config = read.config;
  // Comes from the caller; a "version" key in the JSON is an unknown field.
  config.version = std::string(version);
  std::string authors, description, package_name;
  Members members{
      {"name", text_into(config.name)},
      {"identifier", text_into(config.identifier)},
      {"package",
       [&](const json::value& v) {
         return read_object(v, "an object of package information",
                            {{"authors", text_into(authors)},
                             {"description", text_into(description)},
                             {"packageName", text_into(package_name)}},
                            {"authors", "description", "packageName"});
       }},
      {"windows", [&](const json::value& v) { return read_windows(v, config.windows); }},
      {"frontEnd", [&](const json::value& v) { return read_front_end(v, config.frontEnd); }},
      {"security", [&](const json::value& v) { return read_security(v, config.security); }},
      {"groupSettings",
       [&](const json::value& v) -> Status<> {
         if (!v.is_object()) return Failure{std::string("invalid type: expected an object")};
         config.groupSettings = v.get_object();
         return Done{};
       }},
      {"webviewInstallMode", [&](const json::value& v) { return read_install_mode(v, config.webviewInstallMode); }},
      {"bundleIcons",
       [&](const json::value& v) -> Status<> {
         if (!v.is_array()) return Failure{std::string("invalid type: expected an array of paths")};
         for (const json::value& icon : v.get_array()) {
           if (!icon.is_string()) return Failure{std::string("invalid type: expected an array of paths")};
           config.bundleIcons.emplace_back(icon.get_string());
         }
         return Done{};
       }},
      {"minimumDesktopSystemVersion", text_into(config.minimumDesktopSystemVersion)},
      {"minimumMobileSystemVersion", text_into(config.minimumMobileSystemVersion)},
  };
  // The keys left out of this list, such as security and groupSettings, are optional and keep the
  // defaults of ShellConfig.
  if (auto object = read_object(value, "a configuration object", members,
                                {"name", "identifier", "package", "windows", "frontEnd", "webviewInstallMode"});
      !object)
    return Failure{object.error()};

  // read_windows accepts an empty array, so this test must come before front(), which is undefined
  // on an empty vector.
  if (config.windows.empty()) return Failure{std::string("field `windows`: the program needs a window")};
  const WindowUrl& start = config.windows.front().url;
  // Only the first window is held to this; kind is tested first so that the scheme is read from an
  // external address alone.
  if (start.kind != WindowUrl::Kind::external || start.external.scheme() != "https")
    return Failure{"the start address " + start.text + " is not an absolute https address"};
  // A version "1.2" ends here as "invalid version 1.2: unexpected end of input while parsing patch
  // version number".
  auto semantic = parse_semantic_version(config.version);
  if (!semantic) return Failure{"invalid version " + config.version + ": " + semantic.error()};
  read.package = PackageInfo{config.name, std::move(*semantic), std::move(authors), std::move(description),
                             std::move(package_name)};
  return read;
}

}  // namespace nuvro
