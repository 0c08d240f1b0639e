/*
 * Checks what is learnt about a plugin from its file name, from the text of its script and from
 * its file of values. The name decides whether it is a plugin at all and how often it runs.
 * ReadMetadata turns the tags in the script's comments into a title, flags and declared variables.
 * Those variables then go into ReadVarValues, which lays the stored values over the declared
 * defaults, and EnvironmentText turns a single value into text. The tests pass everything in as
 * strings and create no files.
 */
#include "common/plugin_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/utf8.h"

namespace orvane::plugin {
namespace {

using nlohmann::json;
using std::chrono::milliseconds;

TEST(PluginFile, NamesThatAreNoPluginAreSkipped) {
  struct Case {
    const char* name;
    bool plugin;
  };
  // The excluded endings count only at the very end: "cpu.10s.sh.tmp" is skipped, while
  // "cpu.10s.tmp.sh" and "tmp.10s.sh" are plugins. A hash must stand at both ends to exclude a
  // name, and "#" alone is too short for that.
  const Case cases[] = {
      {"cpu.10s.sh", true},
      {"script", true},
      {".hidden.sh", false},
      {"cpu.10s.sh.vars.json", false},
      {"cpu.10s.sh.off", false},
      {"cpu.10s.sh.disabled", false},
      {"off.5m.sh", true},
      {"vars.json.sh", true},
      {"", false},
      // Left behind by editors, patch tools, downloads and package updates.
      {"cpu.10s.sh~", false},
      {"cpu.10s.sh.swp", false},
      {"cpu.10s.sh.swx", false},
      {"cpu.10s.sh.bak", false},
      {"cpu.10s.sh.orig", false},
      {"cpu.10s.sh.rej", false},
      {"cpu.10s.sh.tmp", false},
      {"cpu.10s.sh.part", false},
      {"cpu.10s.sh.crdownload", false},
      {"cpu.10s.sh.dpkg-old", false},
      {"cpu.10s.sh.dpkg-new", false},
      {"cpu.10s.sh.dpkg-dist", false},
      {"#cpu.10s.sh#", false},
      {"#", true},
      {"#cpu.10s.sh", true},
      {"cpu.10s.sh#", true},
      {"tmp.10s.sh", true},
      {"backup.1d.sh", true},
      {"cpu.10s.tmp.sh", true},
  };
  for (const Case& c : cases) EXPECT_EQ(IsPluginName(c.name), c.plugin) << c.name;
}

TEST(PluginFile, IntervalComesFromTheName) {
  struct Case {
    const char* name;
    milliseconds interval;
    bool refreshOnOpen = false;
  };
  using namespace std::chrono_literals;
  // The interval is the last part but one, so "two.words.10s.sh" gives 10 s, while in "cpu.10s"
  // the 10s stands where the extension belongs and the default of one minute applies. A sign, an
  // unknown unit or a missing number also gives the default. Readable values are held between 1 s
  // and 365 days, and a number too large for 64 bits must end at that upper limit instead of
  // wrapping round.
  const Case cases[] = {
      {"cpu.10s.sh", 10s},
      {"weather.5m.py", 5min},
      {"feed.2h.rb", 2h},
      {"backup.1d.sh", 24h},
      {"fast.1500ms.sh", 1500ms},
      {"faster.200ms.sh", 1s},  // under 1 s counts as 1 s
      {"zero.0s.sh", 1s},
      {"news.1h+.sh", 1h, true},  // refresh on open
      {"plain.sh", 1min},         // none
      {"noext", 1min},
      {"cpu.10s", 1min},  // NAME.INTERVAL.EXT needs the extension
      {"two.words.10s.sh", 10s},
      {"bad.10x.sh", 1min},
      {"bad.s.sh", 1min},
      {"bad.-5s.sh", 1min},
      {"huge.99999999999999999999d.sh", 365 * 24h},
      {"big.9999999d.sh", 365 * 24h},
  };
  for (const Case& c : cases) {
    const Schedule schedule = ScheduleOf(c.name);
    EXPECT_EQ(schedule.interval, c.interval) << c.name;
    EXPECT_EQ(schedule.refreshOnOpen, c.refreshOnOpen) << c.name;
  }
}

TEST(PluginFile, NameIsTheFirstPart) {
  EXPECT_EQ(NameOf("weather.5m.py"), "weather");
  EXPECT_EQ(NameOf("script"), "script");
}

// Holds six variable lines, of which four count: colour is no known type, and the last one lacks
// its closing parenthesis. Neither may stop the tags after them from being read.
constexpr const char* kScript = R"(#!/usr/bin/env bash
# <xbar.title>Weather now</xbar.title>
# <xbar.version>v1.0</xbar.version>
# <xbar.var>string(VAR_NAME="Mat Ryer"): Your name.</xbar.var>
# <xbar.var>number(VAR_COUNTER=1): A counter.</xbar.var>
# <xbar.var>boolean(VAR_VERBOSE=true): Whether to be verbose or not.</xbar.var>
# <xbar.var>select(VAR_STYLE="normal"): Which style to use. [small, normal, big]</xbar.var>
# <xbar.var>colour(VAR_UNKNOWN=1): An unknown type.</xbar.var>
# <xbar.var>string(broken: no parenthesis</xbar.var>
# <swiftbar.type>streamable</swiftbar.type>
# <swiftbar.refreshOnOpen>true</swiftbar.refreshOnOpen>
echo hi
)";

TEST(PluginFile, MetadataReadsEveryDeclaration) {
  const Metadata m = ReadMetadata(kScript);
  EXPECT_EQ(m.title, "Weather now");
  EXPECT_TRUE(m.streamable);
  EXPECT_TRUE(m.refreshOnOpen);
  // Has to stop the test on failure, since the loop and the check of options below index up to
  // variables[3].
  ASSERT_EQ(m.variables.size(), 4u);
  struct Want {
    VarType type;
    const char* name;
    json value;
    const char* help;
  };
  // In the order of the script. The values are typed JSON, so VAR_COUNTER=1 must give the number 1
  // and not the text "1".
  const Want want[] = {{VarType::String, "VAR_NAME", "Mat Ryer", "Your name."},
                       {VarType::Number, "VAR_COUNTER", 1, "A counter."},
                       {VarType::Boolean, "VAR_VERBOSE", true, "Whether to be verbose or not."},
                       {VarType::Select, "VAR_STYLE", "normal", "Which style to use."}};
  for (std::size_t i = 0; i < std::size(want); ++i) {
    EXPECT_EQ(m.variables[i].type, want[i].type) << i;
    EXPECT_EQ(m.variables[i].name, want[i].name) << i;
    EXPECT_EQ(m.variables[i].defaultValue, want[i].value) << i;
    EXPECT_EQ(m.variables[i].help, want[i].help) << i;
  }
  // The bracketed list at the end of the help text becomes the options, without the blanks after
  // the commas, and is gone from the help compared above.
  EXPECT_EQ(m.variables[3].options, (std::vector<std::string>{"small", "normal", "big"}));
}

TEST(PluginFile, MetadataTextsAreCutToWhatThePageShows) {
  const std::string longText(300'000, 'x');
  const Metadata m = ReadMetadata("# <xbar.title>" + longText +
                                  "</xbar.title>\n# <xbar.var>string(VAR_A=\"\"): " + longText + "</xbar.var>\n");
  // The ellipsis is one character in three bytes and counts towards the limit, so the cut text has
  // exactly kShownCharacters characters, though two bytes more.
  const std::string cut = std::string(kShownCharacters - 1, 'x') + "\xE2\x80\xA6";
  EXPECT_EQ(m.title, cut);
  ASSERT_EQ(m.variables.size(), 1u);
  EXPECT_EQ(m.variables[0].help, cut);
}

TEST(PluginFile, MetadataAbsentOrOffGivesTheDefaults) {
  // Each tag here is present but has no effect: a type other than streamable, a flag set to false,
  // and a title whose closing tag never comes.
  const Metadata m = ReadMetadata(
      "#!/bin/sh\n# <swiftbar.type>static</swiftbar.type>\n# <swiftbar.refreshOnOpen>false</swiftbar.refreshOnOpen>\n"
      "# <xbar.title>unclosed\necho x\n");
  EXPECT_EQ(m.title, "");
  EXPECT_FALSE(m.streamable);
  EXPECT_FALSE(m.refreshOnOpen);
  EXPECT_TRUE(m.variables.empty());
}

TEST(PluginFile, VarsFileValuesOverDefaults) {
  const auto vars = ReadMetadata(kScript).variables;
  struct Case {
    const char* name;
    const char* text;
    json want;
    bool problem = false;
  };
  const json defaults = {{"VAR_NAME", "Mat Ryer"}, {"VAR_COUNTER", 1}, {"VAR_VERBOSE", true}, {"VAR_STYLE", "normal"}};
  // A value is converted where its meaning is clear: "2.5" becomes the number 2.5, "false" the
  // boolean, and 3 the text "3" for a string variable. Otherwise the default stays without a
  // complaint, as for "huge", which is not among the options, or null. Only text that is no JSON
  // object is a problem, and empty text is not, since it stands for a missing file.
  const Case cases[] = {
      {"missing file", "", defaults},
      {"every value",
       R"({"VAR_NAME":"Ann","VAR_COUNTER":7,"VAR_VERBOSE":false,"VAR_STYLE":"big"})",
       {{"VAR_NAME", "Ann"}, {"VAR_COUNTER", 7}, {"VAR_VERBOSE", false}, {"VAR_STYLE", "big"}}},
      {"values as text, as some tools write them",
       R"({"VAR_COUNTER":"2.5","VAR_VERBOSE":"false","VAR_NAME":3})",
       {{"VAR_NAME", "3"}, {"VAR_COUNTER", 2.5}, {"VAR_VERBOSE", false}, {"VAR_STYLE", "normal"}}},
      {"values of the wrong type keep the default",
       R"({"VAR_COUNTER":"many","VAR_VERBOSE":1,"VAR_STYLE":"huge","VAR_NAME":null})", defaults},
      {"undeclared members ignored", R"({"OTHER":1})", defaults},
      {"not JSON", "{", defaults, true},
      {"not an object", "[1]", defaults, true},
  };
  for (const Case& c : cases) {
    const VarValues got = ReadVarValues(vars, c.text);
    EXPECT_EQ(got.values, c.want) << c.name;
    // Only whether there is a problem is compared, so its wording may change freely.
    EXPECT_EQ(!got.problem.empty(), c.problem) << c.name << ": " << got.problem;
  }
}

TEST(PluginFile, EnvironmentTextOfEachType) {
  // A string must come out bare, without the quotes that its JSON form would have.
  EXPECT_EQ(EnvironmentText("a b"), "a b");
  EXPECT_EQ(EnvironmentText(true), "true");
  EXPECT_EQ(EnvironmentText(7), "7");
  EXPECT_EQ(EnvironmentText(2.5), "2.5");
}

}  // namespace
}  // namespace orvane::plugin
