/*
 * Checks the scripts put into a page: how values are filled into templates, what the invoke and
 * group scripts contain once filled, and the order in which the list is put together. Scripts are
 * compared as text and not run, so the tests also look for placeholders left behind.
 */
#include "bridge/page_scripts.hpp"

#include <gtest/gtest.h>

#include "bridge/bridge_scripts.hpp"
#include "bridge/builtin_groups.hpp"
#include "bridge/page_events.hpp"
#include "bridge/script_templates.hpp"

namespace nuvro {
namespace {

// Counts matches that do not overlap. `part` must not be empty, or the search would never move on.
std::size_t count(std::string_view text, std::string_view part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string_view::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

// The value is JSON text placed inside a single-quoted JavaScript string, so its backslashes and
// single quotes are escaped once more. One backslash is two characters in JSON and four in the
// script; JavaScript and then `JSON.parse` each undo one layer.
TEST(FillPlaceholder, TemplateValuesBecomeJsonParseExpressions) {
  struct Case {
    std::string value_json, expected;
  };
  const std::vector<Case> cases = {
      {R"("windows")", R"(x = JSON.parse('"windows"');)"},
      {R"("\\")", R"(x = JSON.parse('"\\\\"');)"},  // one backslash: escaped twice over
      {R"("it's")", R"(x = JSON.parse('"it\'s"');)"},
      {R"({"pattern":"brownfield"})", R"(x = JSON.parse('{"pattern":"brownfield"}');)"},
      {R"("a\"b")", R"(x = JSON.parse('"a\\"b"');)"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(fill_placeholder("x = __TEMPLATE_v__;", "__TEMPLATE_v__", c.value_json), c.expected) << c.value_json;
}

// The placeholder's prefix picks the treatment: `__RAW_` text goes in as it is, quotes and
// backslashes included, so it has to be valid script already.
TEST(FillPlaceholder, RawValuesAreInsertedVerbatimAtEveryOccurrence) {
  EXPECT_EQ(fill_placeholder("a __RAW_f__ b __RAW_f__", "__RAW_f__", "it's \\ raw"), "a it's \\ raw b it's \\ raw");
  EXPECT_EQ(fill_placeholder("no placeholder", "__RAW_f__", "x"), "no placeholder");
  EXPECT_EQ(fill_placeholder("__TEMPLATE_other__", "__TEMPLATE_v__", "1"), "__TEMPLATE_other__");
}

TEST(InvokeScript, CarriesTheKeyOnlyAsAClosureConstant) {
  // The key has punctuation but no quote or backslash, so escaping leaves it unchanged and it can
  // be searched for as it stands.
  const std::string key = "HelloWorld.-:+=^!/*?";
  const std::string script =
      render_invoke_script(script_templates::process_ipc_message_js, os_name, fetch_channel_data_command, key);
  EXPECT_EQ(count(script, key), 1u);
  EXPECT_NE(script.find("const invokeKey = JSON.parse('\"" + key + "\"')"), std::string::npos);
  EXPECT_NE(script.find("JSON.parse('\"windows\"')"), std::string::npos);
  EXPECT_NE(script.find("JSON.parse('\"plugin:__BEXIL_CHANNEL__|fetch\"')"), std::string::npos);
  EXPECT_NE(script.find("function processIpcMessage(message)"), std::string::npos);
  EXPECT_EQ(script.find("__TEMPLATE_"), std::string::npos);
  EXPECT_EQ(script.find("__RAW_"), std::string::npos);
}

TEST(GroupScripts, PathEventAndWindowCarryTheirValues) {
  const std::string path = render_path_script();
  EXPECT_NE(path.find(R"(sep: JSON.parse('"\\\\"'))"), std::string::npos) << path;
  EXPECT_NE(path.find(R"(delimiter: JSON.parse('";"'))"), std::string::npos) << path;

  const std::string event = render_event_script();
  EXPECT_NE(event.find("function (event, eventId)"), std::string::npos);
  EXPECT_NE(event.find("window['__internal_unstable_listeners_object_id__']"), std::string::npos);
  EXPECT_NE(event.find("unregisterCallback(listener.handlerId)"), std::string::npos);

  const std::string window = render_window_script();
  EXPECT_NE(window.find(R"(const osName = JSON.parse('"windows"'))"), std::string::npos);
  for (const std::string& script : {path, event, window}) {
    EXPECT_EQ(script.find("__TEMPLATE_"), std::string::npos);
    EXPECT_EQ(script.find("__RAW_"), std::string::npos);
  }
}

// The expected names are in the order of the built-in group list, so reordering that list breaks
// this test as well.
TEST(GroupScripts, OnlyPathEventAndWindowGroupsCarryOne) {
  std::vector<std::string> with_script;
  PageEvents events;
  for (const auto& group : builtin_command_groups(events))
    if (group->init_script()) with_script.emplace_back(group->name());
  EXPECT_EQ(with_script, (std::vector<std::string>{"path", "event", "window"}));
  EXPECT_FALSE(channel_command_group()->init_script());
}

// Eight entries: four of the bridge's own, then the three group scripts, then the one passed in
// last. Group scripts are wrapped in a function, which keeps their declarations out of the page's
// global scope; "OWN" is passed on unwrapped with its frame setting.
TEST(BridgeScriptList, OrderAndValues) {
  const BridgeScripts scripts =
      bridge_scripts_for("main", "main", false, false, "INVOKE", {"PATH", "EVENT", "WINDOW"}, {{"OWN", false}});
  ASSERT_EQ(scripts.size(), 8u);
  EXPECT_NE(scripts[0].text.find("'isBexil'"), std::string::npos);
  EXPECT_EQ(scripts[1].text, "INVOKE");
  EXPECT_NE(scripts[2].text.find("currentWindow: { label: \"main\" }"), std::string::npos);
  const std::string& composite = scripts[3].text;
  // Compares positions within one script, since its parts must run in this order.
  EXPECT_LT(composite.find("__BEXIL_PATTERN__"), composite.find("'ipc'"));
  EXPECT_LT(composite.find("'ipc'"), composite.find("convertFileSrc"));
  EXPECT_LT(composite.find("convertFileSrc"), composite.find("__internal_unstable_listeners_function_id__"));
  EXPECT_EQ(composite.find("Object.freeze(Object.prototype)"), std::string::npos);
  EXPECT_NE(composite.find("JSON.parse('\"http\"')"), std::string::npos);
  EXPECT_EQ(scripts[4].text, "(function () { PATH })();");
  EXPECT_EQ(scripts[6].text, "(function () { WINDOW })();");
  EXPECT_EQ(scripts[7].text, "OWN");
  EXPECT_FALSE(scripts[7].main_frame_only);
  for (const ScriptEntry& entry : scripts) EXPECT_EQ(entry.text.find("__RAW_"), std::string::npos);
  // With both flags set, the prototype is frozen and the scheme changes from `http` to `https`.
  // Different window and web view labels show that the web view's label is the one used for
  // `currentWebview`.
  const BridgeScripts frozen = bridge_scripts_for("w", "v", true, true, "", {}, {});
  EXPECT_NE(frozen[3].text.find("Object.freeze(Object.prototype)"), std::string::npos);
  EXPECT_NE(frozen[3].text.find("JSON.parse('\"https\"')"), std::string::npos);
  EXPECT_NE(frozen[2].text.find("currentWebview: { label: \"v\" }"), std::string::npos);
}

}  // namespace
}  // namespace nuvro
