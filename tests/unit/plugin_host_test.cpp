/*
 * Checks three separate steps between a plugin's run and the tray: cutting a growing stream into
 * complete outputs, building the menu for a failed run, and flattening nested menu lines into one
 * list. The stream's only state is the caller's buffer, which TakeStreamOutputs shortens by what
 * it returns.
 */
#include "menulet/plugin_host.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvane::menulet {
namespace {

TEST(PluginHost, AStreamSplitsIntoCompleteOutputsAtTildeLines) {
  struct Case {
    const char* name;
    std::vector<std::string> chunks;
    std::vector<std::string> outputs;
    std::string left;
  };
  const Case cases[] = {
      {"one whole", {"A\n---\nB\n~~~\n"}, {"A\n---\nB\n"}, ""},
      {"cut inside the marker", {"A\n~~", "~\nB\n"}, {"A\n"}, "B\n"},
      {"several in one chunk", {"A\n~~~\r\nB\n~~~\nC"}, {"A\n", "B\n"}, "C"},
      {"tildes inside a line are text", {"x ~~~\n ~~~\n~~~~\n"}, {}, "x ~~~\n ~~~\n~~~~\n"},
      {"an empty output", {"~~~\n"}, {""}, ""},
  };
  for (const Case& c : cases) {
    std::string pending;
    std::vector<std::string> outputs;
    for (const auto& chunk : c.chunks) {
      pending += chunk;
      // What no marker has closed yet stays in pending for the next chunk. After "A\n~~" nothing
      // is returned; "~\nB\n" then completes the marker, which gives "A\n" and leaves "B\n".
      for (auto& o : TakeStreamOutputs(pending)) outputs.push_back(o);
    }
    EXPECT_EQ(outputs, c.outputs) << c.name;
    EXPECT_EQ(pending, c.left) << c.name;
  }
}

TEST(PluginHost, AFailedRunShowsItsReasonAndTheFirstLinesOfStandardError) {
  const auto menu = FailedRunMenu("CPU 5%", "exit status 2", "one\r\n\n two\nthree\nfour\nfive\nsix\n");
  ASSERT_EQ(menu.titles.size(), 1u);
  EXPECT_EQ(menu.titles[0].text, "⚠ CPU 5%");
  std::vector<std::string> titles;
  for (const auto& line : menu.lines) titles.push_back(line.title);
  // Five lines of standard error are kept, so "six" is cut. Blank lines do not count, and the
  // blank before "two" survives. With the reason at 0 and the five lines at 1 to 5, the separator
  // sits at index 6.
  EXPECT_EQ(titles, (std::vector<std::string>{"exit status 2", "one", " two", "three", "four", "five", "", "Refresh"}));
  EXPECT_TRUE(std::holds_alternative<SeparatorLine>(menu.lines[6].action));
  EXPECT_TRUE(menu.lines.back().refreshAfter);
}

TEST(PluginHost, SubmenuLinesFollowTheirParentAndNameIt) {
  PlannedLine child{.title = "child", .action = TextLine{}};
  PlannedLine parent{.title = "parent", .action = SubmenuLine{{child, child}}};
  PlannedLine top{.title = "top", .action = OpenUrl{"x"}, .disabled = true, .checked = true};
  const auto lines = ToTrayLines({top, parent, top});
  std::vector<std::string> titles;
  for (const auto& line : lines.lines) titles.push_back(line.title);
  EXPECT_EQ(titles, (std::vector<std::string>{"top", "parent", "child", "child", "top"}));
  // Each entry is the parent's index in the flat list, or -1 at the top level. Both children hold
  // 1, where "parent" stands.
  EXPECT_EQ(lines.parents, (std::vector<std::int32_t>{-1, -1, 1, 1, -1}));
  EXPECT_TRUE(lines.lines[1].submenu);
  EXPECT_TRUE(lines.lines[0].disabled && lines.lines[0].checked);
  // A submenu line's action is only to open: its lines are clicked, not it.
  EXPECT_TRUE(std::holds_alternative<TextLine>(lines.planned[1].action));
}

}  // namespace
}  // namespace orvane::menulet
