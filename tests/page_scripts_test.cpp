#include "bridge/page_scripts.hpp"

#include <gtest/gtest.h>

#include "bridge/builtin_groups.hpp"
#include "bridge/script_templates.hpp"

namespace nuvro {
namespace {

std::size_t count(std::string_view text, std::string_view part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string_view::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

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

TEST(FillPlaceholder, RawValuesAreInsertedVerbatimAtEveryOccurrence) {
  EXPECT_EQ(fill_placeholder("a __RAW_f__ b __RAW_f__", "__RAW_f__", "it's \\ raw"), "a it's \\ raw b it's \\ raw");
  EXPECT_EQ(fill_placeholder("no placeholder", "__RAW_f__", "x"), "no placeholder");
  EXPECT_EQ(fill_placeholder("__TEMPLATE_other__", "__TEMPLATE_v__", "1"), "__TEMPLATE_other__");
}

TEST(InvokeScript, CarriesTheKeyOnlyAsAClosureConstant) {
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

TEST(GroupScripts, OnlyPathEventAndWindowGroupsCarryOne) {
  std::vector<std::string> with_script;
  for (const auto& group : builtin_command_groups())
    if (group->init_script()) with_script.emplace_back(group->name());
  EXPECT_EQ(with_script, (std::vector<std::string>{"path", "event", "window"}));
  EXPECT_FALSE(channel_command_group()->init_script());
}

}  // namespace
}  // namespace nuvro
