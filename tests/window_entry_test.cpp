#include "config/window_entry.hpp"

#include <gtest/gtest.h>

#include <boost/json/parse.hpp>

namespace nuvro {
namespace {

// The text must be well-formed JSON, because boost::json::parse throws on a syntax error. The
// Result therefore carries just the errors found in the entry itself.
Result<WindowEntry> read(std::string_view json) { return window_entry_from_json(boost::json::parse(json)); }

TEST(WindowEntryJson, EmptyObjectGivesTheDefaults) {
  auto entry = read("{}");
  ASSERT_TRUE(entry) << entry.error();
  EXPECT_EQ(entry->label, "main");
  EXPECT_EQ(entry->title, "Bexil App");
  EXPECT_EQ(entry->width, 800);
  EXPECT_EQ(entry->height, 600);
  EXPECT_EQ(entry->url.kind, WindowUrl::Kind::app);
  EXPECT_EQ(entry->url.text, "index.html");
  EXPECT_TRUE(entry->create);
  EXPECT_TRUE(entry->dragDropEnabled && entry->resizable && entry->maximizable && entry->minimizable);
  EXPECT_TRUE(entry->closable && entry->focus && entry->focusable && entry->visible && entry->decorations);
  EXPECT_TRUE(entry->shadow && entry->allowLinkPreview && entry->generalAutofillEnabled);
  // The flags are joined with ||, so a single one that defaults to true fails the line.
  EXPECT_FALSE(entry->center || entry->fullscreen || entry->transparent || entry->maximized);
  EXPECT_FALSE(entry->incognito || entry->zoomHotkeysEnabled || entry->useHttpsScheme || entry->javascriptDisabled);
  // An absent key must leave these without a value, so later code can tell "not given" from a
  // given one.
  EXPECT_FALSE(entry->minWidth || entry->x || entry->userAgent || entry->devtools || entry->backgroundColor);
  EXPECT_EQ(entry->scrollBarStyle, ScrollBarStyle::standard);
  EXPECT_EQ(entry->titleBarStyle, TitleBarStyle::visible);
}

// The keys of other systems are the reader's own (a value of the wrong type is refused as such,
// never as an unknown key): a configuration written for them reads here, and nothing applies them.
TEST(WindowEntryJson, TheKeysOfOtherSystemsAreKnown) {
  for (std::string_view key : other_systems_keys) {
    auto entry = read("{\"" + std::string(key) + "\": [[[]]]}");
    ASSERT_FALSE(entry) << key;
    EXPECT_EQ(entry.error().find("unknown field"), std::string::npos) << entry.error();
    EXPECT_NE(entry.error().find(key), std::string::npos) << entry.error();
  }
  EXPECT_NE(read(R"({"notAKey": 1})").error().find("unknown field"), std::string::npos);
}

TEST(WindowEntryJson, HyphenatedAndUnderscoreAliasesNameTheSameKey) {
  struct Case {
    std::string json;
    // A function per case, because each case looks at a different member, of a different type.
    std::function<bool(const WindowEntry&)> check;
  };
  // The values differ from the defaults where the first test pins them, so an ignored key is
  // noticed: dragDropEnabled starts true and is set to false, useHttpsScheme starts false and is
  // set to true.
  const std::vector<Case> cases = {
      {R"({"minWidth": 1024})", [](const WindowEntry& e) { return e.minWidth == 1024.0; }},
      {R"({"min-width": 1024})", [](const WindowEntry& e) { return e.minWidth == 1024.0; }},
      {R"({"drag-drop-enabled": false})", [](const WindowEntry& e) { return !e.dragDropEnabled; }},
      {R"({"use-https-scheme": true})", [](const WindowEntry& e) { return e.useHttpsScheme; }},
      {R"({"additional-browser-args": "--x"})", [](const WindowEntry& e) { return e.additionalBrowserArgs == "--x"; }},
      {R"({"disable-input-accessory-view": true})", [](const WindowEntry& e) { return e.disableInputAccessoryView; }},
      {R"({"disable_input_accessory_view": true})", [](const WindowEntry& e) { return e.disableInputAccessoryView; }},
      {R"({"windowClassname": "NuvroWindow"})",
       [](const WindowEntry& e) { return e.windowClassname == "NuvroWindow"; }},
  };
  for (const Case& c : cases) {
    auto entry = read(c.json);
    ASSERT_TRUE(entry) << c.json << ": " << entry.error();
    EXPECT_TRUE(c.check(*entry)) << c.json;
  }
}

TEST(WindowEntryJson, ReadsTheStructuredValues) {
  auto entry = read(R"({
    "url": "https://app.nuvro.com/", "theme": "dark", "titleBarStyle": "Overlay",
    "preventOverflow": {"width": 10, "height": 20}, "backgroundColor": [1, 2, 3],
    "backgroundThrottling": "suspend", "scrollBarStyle": "fluentOverlay", "x": null,
    "trafficLightPosition": {"x": 5, "y": 6.5},
    "dataStoreIdentifier": [0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15]})");
  ASSERT_TRUE(entry) << entry.error();
  EXPECT_EQ(entry->url.kind, WindowUrl::Kind::external);
  EXPECT_EQ(entry->url.external.host(), "app.nuvro.com");
  EXPECT_EQ(entry->theme, Theme::dark);
  EXPECT_EQ(entry->titleBarStyle, TitleBarStyle::overlay);
  // std::get throws if the variant holds its other alternative, so this also checks that an object
  // is read as a margin.
  EXPECT_EQ(std::get<OverflowMargin>(*entry->preventOverflow), (OverflowMargin{10, 20}));
  // Three components mean an opaque colour: the alpha is filled in as 255.
  EXPECT_EQ(entry->backgroundColor, (RgbaColor{1, 2, 3, 255}));
  EXPECT_EQ(entry->backgroundThrottling, BackgroundThrottling::suspend);
  EXPECT_EQ(entry->scrollBarStyle, ScrollBarStyle::fluent_overlay);
  // A null counts as not given and is no type error.
  EXPECT_FALSE(entry->x);
  EXPECT_EQ(entry->trafficLightPosition->y, 6.5);
  // The identifier is 16 bytes long; index 15 checks that the last one arrived.
  EXPECT_EQ((*entry->dataStoreIdentifier)[15], 15);

  // Object, hex string and four-element array are three spellings of one colour, with the alpha
  // last in the hex form too.
  for (const char* colour : {R"({"backgroundColor": {"red": 1, "green": 2, "blue": 3, "alpha": 4}})",
                             R"({"backgroundColor": "#01020304"})", R"({"backgroundColor": [1, 2, 3, 4]})"}) {
    auto coloured = read(colour);
    ASSERT_TRUE(coloured) << colour << ": " << coloured.error();
    EXPECT_EQ(coloured->backgroundColor, (RgbaColor{1, 2, 3, 4})) << colour;
  }
}

TEST(WindowEntryJson, RejectsBadInputNamingTheKey) {
  struct Case {
    std::string json;
    std::string message;
  };
  // Keys and variant names are case-sensitive, and a number does not stand in for a boolean. Two
  // spellings of one key in the same object are a duplicate, reported under the camel-case name.
  // The colour fails because 300 does not fit a byte, the identifier because it has 2 elements
  // instead of 16.
  const std::vector<Case> cases = {
      {R"([])", "expected a window entry object"},
      {R"({"minwidth": 1})", "unknown field `minwidth`"},
      {R"({"window-classname": "x"})", "unknown field `window-classname`"},
      {R"({"minWidth": 1, "min-width": 2})", "duplicate field `minWidth`"},
      {R"({"width": "wide"})", "field `width`: invalid type: expected a number"},
      {R"({"resizable": 1})", "field `resizable`: invalid type: expected a boolean"},
      {R"({"theme": "Dark"})", "field `theme`: unknown variant"},
      {R"({"backgroundColor": [1, 2, 300]})", "field `backgroundColor`"},
      {R"({"preventOverflow": {"width": -1, "height": 1}})", "field `preventOverflow`"},
      {R"({"dataStoreIdentifier": [1, 2]})", "field `dataStoreIdentifier`"},
  };
  for (const Case& c : cases) {
    auto entry = read(c.json);
    ASSERT_FALSE(entry) << c.json;
    // A search for a fragment, so a case may pin just the key and leave the rest of the message
    // free to change.
    EXPECT_NE(entry.error().find(c.message), std::string::npos) << c.json << ": " << entry.error();
  }
}

}  // namespace
}  // namespace nuvro
