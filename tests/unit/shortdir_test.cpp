/*
 * Checks how the program's folder is cut from its path and how the per-user data folder is found
 * or created. The cutting takes the separator as an argument, so both path rules are tested on one
 * system, while the other tests work on the real file system.
 */
#include <gtest/gtest.h>

#include <array>
#include <filesystem>

#include "orvane/config/shortdir.h"
#include "unit/temp_dir.h"

namespace orvane {
namespace {

struct FolderCase {
  std::string_view path;
  char separator;
  std::string_view folder;
};

TEST(ProgramFolderOf, KeepsTheFolderWithOneTrailingSeparatorUnderBothPathRules) {
  // Doubled separators shrink to one, except a leading pair of backslashes, which names a server:
  // "\\server\\share\orvane.exe" keeps its first two, but "//srv/orvane/orvane" starts with one
  // slash. A path without a separator gives the separator alone.
  constexpr std::array cases{
      FolderCase{R"(C:\Tools\Orvane\orvane.exe)", '\\', R"(C:\Tools\Orvane\)"},
      FolderCase{R"(C:\\Tools\\orvane.exe)", '\\', R"(C:\Tools\)"},
      FolderCase{R"(orvane.exe)", '\\', R"(\)"},
      FolderCase{R"(C:\orvane.exe)", '\\', R"(C:\)"},
      FolderCase{R"(\\server\share\orvane.exe)", '\\', R"(\\server\share\)"},
      FolderCase{R"(\\server\\share\orvane.exe)", '\\', R"(\\server\share\)"},
      FolderCase{"//srv/orvane/orvane", '/', "/srv/orvane/"},
      FolderCase{"/usr/lib/orvane/orvane", '/', "/usr/lib/orvane/"},
      FolderCase{"/opt//orvane//orvane", '/', "/opt/orvane/"},
      FolderCase{"/orvane", '/', "/"},
      FolderCase{"orvane", '/', "/"},
      FolderCase{"", '/', "/"},
  };
  for (const auto& c : cases) EXPECT_EQ(shortdir::ProgramFolderOf(c.path, c.separator), c.folder) << c.path;
}

TEST(ProgramFolder, IsTheFolderOfTheRunningProgram) {
  const std::string folder = shortdir::Get();
  ASSERT_FALSE(folder.empty());
  EXPECT_EQ(folder.back(), '/');
  // Another test program built into the same folder shows that this is the right one.
  EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(folder) / "config_test"));
}

TEST(UserAppDataDir, CreatesTheWholePathOnFirstUse) {
  testing::TempDir home;
  // Neither "fresh" nor ".config" exists yet, so more than the last folder has to be created.
  const std::string root = home.str() + "/fresh/.config";
  shortdir::AppDataDir dir(root);
  auto found = dir.UserAppDataDir();
  ASSERT_TRUE(found) << found.error();
  EXPECT_EQ(*found, root + "/Drelling/Orvane/");
  EXPECT_TRUE(std::filesystem::is_directory(*found));
  // Asked again, now that the folder exists, it gives the same path.
  EXPECT_EQ(*dir.UserAppDataDir(), *found);
}

TEST(UserAppDataDir, ReportsAFolderThatCannotBeListedAndTriesAgainNextTime) {
  testing::TempDir home;
  const auto blocked = home.path() / "Drelling" / "Orvane";
  // writeFile creates the parent folder, so only the last part of the path is blocked.
  testing::writeFile(blocked, "a file where the folder should be");
  shortdir::AppDataDir dir(home.str());
  auto failed = dir.UserAppDataDir();
  ASSERT_FALSE(failed);
  EXPECT_NE(failed.error().find(blocked.string()), std::string::npos) << failed.error();

  // The same object is asked again, so a remembered failure would show here.
  std::filesystem::remove(blocked);
  auto retried = dir.UserAppDataDir();
  ASSERT_TRUE(retried) << retried.error();
  EXPECT_EQ(*retried, blocked.string() + "/");
}

}  // namespace
}  // namespace orvane
