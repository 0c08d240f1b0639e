/*
 * Checks how a version string becomes a release number, then runs the built orvane program as a
 * child process and checks its exit code, its output and what it leaves on disk. Apart from the
 * --version run, each child gets XDG_CONFIG_HOME set to a fresh temporary folder, so a test can
 * look there for what was created or removed. The command line tests wait for the exit first and
 * only then look at the result.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "orvane/updates.h"
#include "support/child.h"
#include "unit/temp_dir.h"

namespace orvane {
namespace {

using namespace std::chrono_literals;

// The number is the major part times 100 plus the minor one: 2.13.4 gives 2 * 100 + 13 = 213. The
// third part does not count, and a missing minor part counts as zero, so 3 gives 300.
TEST(ReleaseNumber, CountsMinorReleasesFromTheFirstOne) {
  struct Case {
    const char* version;
    std::int64_t number;
  };
  for (const auto& c : {Case{"0.1.0", 1}, Case{"0.1.7", 1}, Case{"0.2.0", 2}, Case{"0.12", 12}, Case{"1.0.0", 100},
                        Case{"2.13.4", 213}, Case{"3", 300}}) {
    EXPECT_EQ(ReleaseNumber(c.version), c.number) << c.version;
  }
  EXPECT_EQ(kOwnVersionNumber, ReleaseNumber(ORVANE_VERSION));
}

// The real orvane, asked about itself: it answers and ends without starting a server.
TEST(CommandLine, VersionIsTheProjectVersionOnOneLine) {
  testing::Child orvane({.argv = {ORVANE, "--version"}});
  ASSERT_EQ(orvane.WaitExit(10s), 0) << orvane.Errors();
  EXPECT_EQ(orvane.Output(), ORVANE_VERSION "\n");
}

TEST(CommandLine, HelpNamesTheSettingsFolderWithoutMakingIt) {
  const testing::TempDir root;
  testing::Child orvane({.argv = {ORVANE, "--help"}, .env = {{"XDG_CONFIG_HOME", root.str()}}});
  ASSERT_EQ(orvane.WaitExit(10s), 0) << orvane.Errors();
  const std::string help = orvane.Output();
  EXPECT_NE(help.find("Settings folder: " + root.str() + "/Drelling/Orvane/\n"), std::string::npos) << help;
  EXPECT_NE(help.find(ORVANE_VERSION), std::string::npos) << help;
  EXPECT_FALSE(std::filesystem::exists(root.path() / "Drelling"));
}

// What the uninstaller runs: an entry naming this orvane goes, one naming another copy stays.
TEST(CommandLine, TurningOffStartAtLoginRemovesOnlyAnEntryForThisProgramAndSaysWhatFailed) {
  struct Case {
    std::string program;
    bool removed;
  };
  const std::string ours = std::filesystem::canonical(ORVANE).string();
  for (const auto& c : {Case{ours, true}, Case{"/opt/elsewhere/orvane", false}}) {
    const testing::TempDir root;
    const auto entry = root.path() / "autostart" / "orvane.desktop";
    std::filesystem::create_directories(entry.parent_path());
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the child starts.
    std::ofstream(entry) << "[Desktop Entry]\nType=Application\nExec=" << c.program << "\n";
    testing::Child orvane({.argv = {ORVANE, "--turn-off-start-at-login"}, .env = {{"XDG_CONFIG_HOME", root.str()}}});
    ASSERT_EQ(orvane.WaitExit(10s), 0) << orvane.Errors();
    EXPECT_EQ(std::filesystem::exists(entry), !c.removed) << c.program;
  }

  const testing::TempDir root;
  // With a plain file in its place nothing below autostart can be opened. That has to end in exit
  // code 1, while an entry left alone above still gives 0.
  std::ofstream(root.path() / "autostart") << "a file where the folder belongs";
  testing::Child orvane({.argv = {ORVANE, "--turn-off-start-at-login"}, .env = {{"XDG_CONFIG_HOME", root.str()}}});
  EXPECT_EQ(orvane.WaitExit(10s), 1);
  EXPECT_NE(orvane.Errors().find("start at log-in: "), std::string::npos) << orvane.Errors();
}

// orvane takes no argument but its three options: anything else is refused with the usage, and nothing
// starts (no settings folder appears).
TEST(CommandLine, AnUnknownArgumentShowsTheUsageAndStartsNothing) {
  // An empty argument still counts as one, and --version=2 does not pass for --version.
  for (const char* argument : {"--bogus", "-h", "--version=2", "settings.json", ""}) {
    const testing::TempDir root;
    testing::Child orvane({.argv = {ORVANE, argument}, .env = {{"XDG_CONFIG_HOME", root.str()}}});
    ASSERT_EQ(orvane.WaitExit(10s), 2) << argument;
    EXPECT_EQ(orvane.Output(), "") << argument;
    EXPECT_NE(orvane.Errors().find("usage: orvane [--help | --version | --turn-off-start-at-login]"), std::string::npos)
        << orvane.Errors();
    EXPECT_FALSE(std::filesystem::exists(root.path() / "Drelling")) << argument;
  }
}

}  // namespace
}  // namespace orvane
