/*
 * Checks how a plugin file becomes a program with arguments, and how such a command is wrapped to
 * run in a terminal. The system is a parameter and the program lookup a callback, so the Windows
 * rules can be tested anywhere, without the files or interpreters existing. Linux gets the file
 * itself; Windows decides by the file's ending and, failing that, by its "#!" line.
 */
#include "common/plugin_command.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace orvane::plugin {
namespace {

TEST(PluginCommand, LinuxRunsTheFileItself) {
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
  // The interpreter's name is taken without its folder, and python3 falls back to python. Its
  // options go before the file, as with -u, while env and its -S are dropped. A missing
  // interpreter, a missing "#!" line or a bare env gives no command, even when ruby or env could
  // be found.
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
    // The made-up F: folder shows in the result that the program came from this lookup; an empty
    // string means not found.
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

// The last argument names the terminal to use, and x-terminal-emulator stands in when it is empty.
// Windows ignores it and uses cmd, whose /k keeps the window open after the program ends.
TEST(PluginCommand, ATerminalRunsTheProgramWithItsArguments) {
  const ProgramAndArguments top{"/usr/bin/top", {"-d", "1"}};
  EXPECT_EQ(InTerminal(System::Linux, top, ""),
            (ProgramAndArguments{"x-terminal-emulator", {"-e", "/usr/bin/top", "-d", "1"}}));
  EXPECT_EQ(InTerminal(System::Linux, top, "kitty"), (ProgramAndArguments{"kitty", {"-e", "/usr/bin/top", "-d", "1"}}));
  EXPECT_EQ(InTerminal(System::Windows, {"ping", {"x"}}, "kitty"), (ProgramAndArguments{"cmd", {"/k", "ping", "x"}}));
}

}  // namespace
}  // namespace orvane::plugin
