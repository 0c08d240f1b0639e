// Start at log-in on Linux: the autostart entry's text rules, and the entry itself written,
// read back and removed in a configuration folder of the test's own.

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/desktop_entry.h"
#include "platform/platform.h"
#include "unit/temp_dir.h"

namespace orvane::platform {
namespace {

namespace fs = std::filesystem;

// Each path is written into an entry and read back again, so the writer's escaping and the
// reader's unescaping have to undo each other exactly.
TEST(AutostartEntry, QuotesAndEscapesTheProgramOnlyWhereDesktopsNeedIt) {
  struct Case {
    const char* program;
    // The lines as the file holds them. TryExec is a plain string: never quoted, no field codes.
    const char* tryExec;
    // A percent sign starts a field code here, so a literal one is doubled. That alone brings no
    // quotes; a space, apostrophe, dollar sign, backtick, double quote, backslash, tab or line
    // break does.
    const char* exec;
  };
  // In the raw strings \t and \n are two characters each, while in the program column they are a
  // real tab and line break. One backslash in the path becomes two in TryExec but four in Exec:
  // quoting makes two of it, and the string escape doubles those.
  const std::array cases{
      Case{"/opt/orvane/orvane", R"(TryExec=/opt/orvane/orvane)", R"(Exec=/opt/orvane/orvane)"},
      Case{"/opt/Grüße/orvane", R"(TryExec=/opt/Grüße/orvane)", R"(Exec=/opt/Grüße/orvane)"},
      Case{"/home/a b/orvane", R"(TryExec=/home/a b/orvane)", R"(Exec="/home/a b/orvane")"},
      Case{"/x/it's/orvane", R"(TryExec=/x/it's/orvane)", R"(Exec="/x/it's/orvane")"},
      Case{"/x/100%/orvane", R"(TryExec=/x/100%/orvane)", R"(Exec=/x/100%%/orvane)"},
      Case{"/x/a b%/orvane", R"(TryExec=/x/a b%/orvane)", R"(Exec="/x/a b%%/orvane")"},
      // Escaped once inside quotes, then once more as every string value is.
      Case{"/x/$HOME/orvane", R"(TryExec=/x/$HOME/orvane)", R"(Exec="/x/\\$HOME/orvane")"},
      Case{"/x/a\"b/orvane", R"(TryExec=/x/a"b/orvane)", R"(Exec="/x/a\\"b/orvane")"},
      Case{"/x/a`b/orvane", R"(TryExec=/x/a`b/orvane)", R"(Exec="/x/a\\`b/orvane")"},
      Case{"/x/back\\slash/orvane", R"(TryExec=/x/back\\slash/orvane)", R"(Exec="/x/back\\\\slash/orvane")"},
      Case{"/x/tab\there/orvane", R"(TryExec=/x/tab\there/orvane)", R"(Exec="/x/tab\there/orvane")"},
      Case{"/x/line\nbreak/orvane", R"(TryExec=/x/line\nbreak/orvane)", R"(Exec="/x/line\nbreak/orvane")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.program);
    const std::string entry = desktop_entry::AutostartEntry(c.program);
    // The whole text is compared, so the order of the keys and the final line break are fixed too.
    EXPECT_EQ(entry, std::string("[Desktop Entry]\nType=Application\nName=Orvane\n") + c.tryExec + "\n" + c.exec +
                         "\nX-GNOME-Autostart-enabled=true\n");
    EXPECT_EQ(desktop_entry::StartedProgram(entry), c.program);
  }
}

// Only the program comes back, without its arguments or field codes. An entry that starts nothing
// gives nullopt, whether it is turned off, has no Exec in its main group or has an empty one.
TEST(StartedProgram, ReadsTheMainGroupsExecUnlessTheEntryIsTurnedOff) {
  struct Case {
    const char* entry;
    std::optional<std::string> program;
  };
  // Spaces around the equals sign, CRLF line ends and a comment before the group must not get in
  // the way. An Exec under a Desktop Action group does not count for the main one.
  const std::array cases{
      Case{"[Desktop Entry]\nType=Application\nExec=/usr/bin/orvane --quiet %U\n", "/usr/bin/orvane"},
      Case{"# written by hand\n[Desktop Entry]\nExec = /usr/bin/orvane\n", "/usr/bin/orvane"},
      Case{"[Desktop Entry]\r\nExec=\"/a b/orvane\"\r\nName=Orvane\r\n", "/a b/orvane"},
      Case{"[Desktop Entry]\nExec=/usr/bin/orvane\nHidden=false\nX-GNOME-Autostart-enabled=true\n", "/usr/bin/orvane"},
      Case{"[Desktop Entry]\nExec=/usr/bin/orvane\nHidden=true\n", std::nullopt},
      Case{"[Desktop Entry]\nExec=/usr/bin/orvane\nX-GNOME-Autostart-enabled=false\n", std::nullopt},
      Case{"[Desktop Entry]\nName=Orvane\n[Desktop Action quit]\nExec=/usr/bin/orvane\n", std::nullopt},
      Case{"[Desktop Entry]\n#Exec=/usr/bin/orvane\n", std::nullopt},
      Case{"[Desktop Entry]\nExec=\n", std::nullopt},
      Case{"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(desktop_entry::StartedProgram(c.entry), c.program) << c.entry;
}

// XDG_CONFIG_HOME points at a fresh folder while a test runs.
class StartAtLogin : public ::testing::Test {
 protected:
  void SetUp() override {
    // Copied before setenv runs, since that call may invalidate the pointer getenv gave.
    if (const char* old = std::getenv("XDG_CONFIG_HOME")) old_ = old;
    ::setenv("XDG_CONFIG_HOME", config_.str().c_str(), 1);
  }
  // An unset variable is unset again rather than left empty, which is why old_ is an optional.
  void TearDown() override {
    if (old_) {
      ::setenv("XDG_CONFIG_HOME", old_->c_str(), 1);
    } else {
      ::unsetenv("XDG_CONFIG_HOME");
    }
  }

  // The state as the system holds it; a failed read fails the test.
  static bool on() {
    // An ASSERT needs a function returning void, so a failed read is recorded with EXPECT and then
    // answered as false.
    auto starts = StartsAtLogin();
    EXPECT_TRUE(starts) << starts.error();
    return starts && *starts;
  }

  fs::path folder() const { return config_.path() / "autostart"; }
  fs::path entry() const { return folder() / "orvane.desktop"; }

  // Built before SetUp and destroyed after TearDown, so the variable does not point at a removed
  // folder.
  testing::TempDir config_;
  std::optional<std::string> old_;
};

TEST_F(StartAtLogin, OnWritesAnEntryForThisProgramInAFolderItMakesAndOffRemovesIt) {
  // The folder must be missing at first, or the test would not show that turning on creates it.
  ASSERT_FALSE(fs::exists(folder()));
  EXPECT_FALSE(on());

  // The second round finds the entry already there and has to succeed all the same.
  for (int twice = 0; twice < 2; ++twice) {
    ASSERT_TRUE(SetStartAtLogin(true));
    EXPECT_TRUE(on());
  }
  const std::string written = testing::readFile(entry());
  // Compared through the reader rather than as text, so escapes in the test program's own path do
  // not matter.
  EXPECT_EQ(desktop_entry::StartedProgram(written), ProgramPath());
  EXPECT_NE(written.find("\nType=Application\n"), std::string::npos) << written;
  EXPECT_EQ(std::distance(fs::directory_iterator(folder()), fs::directory_iterator()), 1) << "no temporary file left";

  // The second round has nothing left to remove, which still counts as success.
  for (int twice = 0; twice < 2; ++twice) {
    ASSERT_TRUE(SetStartAtLogin(false));
    EXPECT_FALSE(fs::exists(entry()));
    EXPECT_FALSE(on());
  }
}

TEST_F(StartAtLogin, AnEntryForAnotherProgramOrTurnedOffReadsAsOffUntilTurnedOnHere) {
  const std::string ours = ProgramPath();
  struct Case {
    std::string entry;
    bool on;
  };
  // The path goes into Exec as it is, which suits a path that needs no quotes or escapes. The row
  // ending in -old shows that the whole path has to match, not just its beginning.
  const std::array cases{
      Case{"[Desktop Entry]\nType=Application\nExec=" + ours + "\n", true},
      Case{"[Desktop Entry]\nType=Application\nExec=/opt/elsewhere/orvane\n", false},
      Case{"[Desktop Entry]\nType=Application\nExec=" + ours + "-old\n", false},
      Case{"[Desktop Entry]\nType=Application\nExec=" + ours + "\nHidden=true\n", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.entry);
    testing::writeFile(entry(), c.entry);
    EXPECT_EQ(on(), c.on);
    // Turning on must replace whatever entry is there, including the hidden one, where a new Exec
    // alone would still read as off.
    ASSERT_TRUE(SetStartAtLogin(true));
    EXPECT_TRUE(on());
  }
}

TEST_F(StartAtLogin, FailuresAreReportedNotTakenForOff) {
  // A plain file in the folder's place makes every path below it unreachable, unlike a missing
  // entry, which reads as off without an error.
  testing::writeFile(folder(), "a file where the folder belongs");
  EXPECT_FALSE(SetStartAtLogin(true));
  // This tests whether there is a result at all, not the answer inside it.
  EXPECT_FALSE(StartsAtLogin());
  EXPECT_FALSE(SetStartAtLogin(false));
}

}  // namespace
}  // namespace orvane::platform
