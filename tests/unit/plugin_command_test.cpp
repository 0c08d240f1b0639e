/*
 * Checks how a plugin file or command becomes a program with its own argument list. CommandFor
 * gets the system, the path, the file's first line and a callback that looks programs up, so the
 * Windows cases need no real programs. InTerminal gets a finished command and a terminal's path
 * and puts that terminal's options in front. The last test goes one step further and lets a real
 * shell split the text made for lxterminal.
 */
#include "common/plugin_command.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "platform/launch.h"

namespace orvane::plugin {
namespace {

TEST(PluginCommand, LinuxRunsTheFileItself) {
  // This lookup finds nothing, so the Linux result cannot rest on it: the file is the program even
  // though its first line names python3.
  const auto none = [](std::string_view) { return std::string(); };
  auto command = CommandFor(System::Linux, "/p/cpu.10s.py", "#!/usr/bin/env python3", none);
  ASSERT_TRUE(command) << command.error();
  EXPECT_EQ(*command, (ProgramAndArguments{"/p/cpu.10s.py", {}}));
}

TEST(PluginCommand, WindowsPicksTheProgramByEndingOrFirstLine) {
  struct Case {
    const char* path;
    const char* firstLine;
    std::set<std::string> onPath;
    ProgramAndArguments expected;  // empty program: no command
  };
  const std::string ps = "powershell";
  // Traced: "#!/usr/bin/python3 -u" asks the lookup for python3, and -u goes before the script's
  // path. With only python on the path, a python3 line falls back to it. The .rb case has no "#!",
  // so having ruby there does not help, and env with no name after it gives no command even though
  // env itself can be found.
  const Case cases[] = {
      {"C:\\p\\a.exe", "MZ", {}, {"C:\\p\\a.exe", {}}},
      {"C:\\p\\a.1m.CMD", "@echo off", {}, {"C:\\p\\a.1m.CMD", {}}},
      {"C:\\p\\a.bat", "", {}, {"C:\\p\\a.bat", {}}},
      {"C:\\p\\a.ps1", "", {}, {ps, {"-NoProfile", "-ExecutionPolicy", "Bypass", "-File", "C:\\p\\a.ps1"}}},
      {"C:\\p\\a.py", "#!/usr/bin/env python3\r", {"python3"}, {"F:\\python3.exe", {"C:\\p\\a.py"}}},
      {"C:\\p\\a.py", "#!/usr/bin/env python3", {"python"}, {"F:\\python.exe", {"C:\\p\\a.py"}}},
      {"C:\\p\\a.py", "#!/usr/bin/python3 -u", {"python3", "python"}, {"F:\\python3.exe", {"-u", "C:\\p\\a.py"}}},
      {"C:\\p\\a.js",
       "#!/usr/bin/env -S node --no-warnings",
       {"node"},
       {"F:\\node.exe", {"--no-warnings", "C:\\p\\a.js"}}},
      {"C:\\p\\a.sh", "#! /bin/bash", {"bash"}, {"F:\\bash.exe", {"C:\\p\\a.sh"}}},
      {"C:\\p\\a.sh", "#!/bin/bash", {}, {}},
      {"C:\\p\\a.rb", "puts 1", {"ruby"}, {}},
      {"C:\\p\\a.sh", "#!/usr/bin/env", {"env"}, {}},
  };
  for (const Case& c : cases) {
    const auto find = [&](std::string_view name) {
      return c.onPath.contains(std::string(name)) ? "F:\\" + std::string(name) + ".exe" : std::string();
    };
    auto command = CommandFor(System::Windows, c.path, c.firstLine, find);
    if (c.expected.first.empty()) {
      EXPECT_FALSE(command) << c.path << " " << c.firstLine;
    } else {
      ASSERT_TRUE(command) << c.path << ": " << command.error();
      EXPECT_EQ(*command, c.expected) << c.path << " " << c.firstLine;
    }
  }
}

TEST(PluginCommand, ATerminalIsToldTheCommandSoThatNoShellReadsIt) {
  struct Case {
    std::string terminal;
    ProgramAndArguments command;
    std::vector<std::string> args;  // after the terminal's own path; none: refused
  };
  const ProgramAndArguments top{"/usr/bin/top", {"-d", "1"}};
  const ProgramAndArguments tricky{"/bin/true; touch X", {"a b", "$(id)"}};
  // An empty list expects a refusal. xterm gets env in between, so more than one word follows -e.
  // lxterminal takes a single text, so each word is quoted: it's becomes 'it'\''s', which closes
  // the quote, adds an escaped one and opens it again. For kitty, words with blanks, empty words,
  // a leading = and non-ASCII bytes are refused.
  const std::vector<Case> cases = {
      {"/usr/bin/xterm", top, {"-e", "/usr/bin/env", "--", "/usr/bin/top", "-d", "1"}},
      // A lone word after -e would go to the shell when it cannot run as it is.
      {"/usr/bin/xterm", {"/bin/true; touch X", {}}, {"-e", "/usr/bin/env", "--", "/bin/true; touch X"}},
      {"/usr/bin/uxterm", tricky, {"-e", "/usr/bin/env", "--", "/bin/true; touch X", "a b", "$(id)"}},
      {"/usr/bin/gnome-terminal", tricky, {"--", "/bin/true; touch X", "a b", "$(id)"}},
      {"/usr/bin/xfce4-terminal", tricky, {"-x", "/bin/true; touch X", "a b", "$(id)"}},
      {"/usr/bin/lxterminal", tricky, {"-e", "'/bin/true; touch X' 'a b' '$(id)'"}},
      {"/usr/bin/lxterminal", {"/p", {"it's", ""}}, {"-e", "'/p' 'it'\\''s' ''"}},
      {"/usr/bin/kitty", top, {"-e", "/usr/bin/top", "-d", "1"}},
      {"/usr/bin/kitty", {"/p", {"a@b.c:8080/x,y+z=1%20", "-x=2"}}, {"-e", "/p", "a@b.c:8080/x,y+z=1%20", "-x=2"}},
      {"/usr/bin/kitty", tricky, {}},
      {"/usr/bin/kitty", {"/p", {""}}, {}},
      {"/usr/bin/kitty", {"/p", {"=ls"}}, {}},
      {"/usr/bin/kitty", {"/p", {"\xC3\xA4"}}, {}},
      {"/usr/bin/gnome-terminal.wrapper", {"/p", {"a b"}}, {}},
      {"/usr/bin/xterm", {"/p", {std::string("a\0b", 3)}}, {}},
      {"/usr/bin/lxterminal", {"/p", {std::string("a\0b", 3)}}, {}},
  };
  for (const auto& c : cases) {
    const auto got = InTerminal(System::Linux, c.command, c.terminal);
    if (c.args.empty()) {
      // The message may read got, because it is built only when the expectation fails, and then
      // got holds a command.
      EXPECT_FALSE(got) << c.terminal << " " << c.command.first << " " << got->second.back();
    } else {
      ASSERT_TRUE(got) << c.terminal << ": " << got.error();
      EXPECT_EQ(*got, (ProgramAndArguments{c.terminal, c.args})) << c.terminal;
    }
  }
  // On Windows the terminal named by the caller plays no part: cmd /k runs the command.
  EXPECT_EQ(*InTerminal(System::Windows, {"ping", {"x"}}, "kitty"), (ProgramAndArguments{"cmd", {"/k", "ping", "x"}}));
}

TEST(PluginCommand, TheLineForLxterminalGivesAShellBackEveryWordAsItWas) {
  const std::vector<std::string> words = {"[%s]\n", "a b", "it's", "''",   "$(touch x)", "`id`",
                                          "\\\"",   "*",   "",     "x\ny", "-e"};
  const auto line = InTerminal(System::Linux, {"/usr/bin/printf", words}, "/usr/bin/lxterminal");
  ASSERT_TRUE(line) << line.error();
  // Element 1 is the quoted line, after -e. printf uses its first word as the format again for
  // each word that follows, so every word comes back on a line of its own, and the brackets make
  // even the empty one visible.
  const auto ran = platform::RunToEnd({"/bin/sh", {"-c", line->second.at(1)}}, {});
  ASSERT_TRUE(ran) << ran.error();
  std::string want;
  // Starts at 1 because words[0] is the format and is not printed itself.
  for (std::size_t i = 1; i < words.size(); ++i) want += "[" + words[i] + "]\n";
  EXPECT_EQ(ran->output, want);
}

}  // namespace
}  // namespace orvane::plugin
