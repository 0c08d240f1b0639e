// The file picker's path rules, both sets, and its answers to failures the system seldom gives.
#include <gtest/gtest.h>

#include <array>

#include "orvane/filepick_rules.h"
#include "orvane/server/filepick.h"

namespace orvane::filepick {
namespace {

struct ParentCase {
  const char* location;
  const char* parent;
};

TEST(FindParent, BackslashPathsGoUpToTheDriveRootThenToTheDrives) {
  // Above a drive root, a bare drive or an empty location comes the list of drives. Text with no
  // folder to go up to, such as abcd, gives the C: root. The names with umlauts check that cutting
  // at a separator leaves multi-byte characters whole.
  constexpr std::array cases{
      ParentCase{"C:\\Users\\bob", "C:\\Users\\"},
      ParentCase{"C:\\Users\\bob\\", "C:\\Users\\"},
      ParentCase{"C:\\Users", "C:\\"},
      ParentCase{"C:\\Users\\", "C:\\"},
      ParentCase{"D:\\Data", "D:\\"},
      ParentCase{"C:\\", "# Drives"},
      ParentCase{"C:", "# Drives"},
      ParentCase{"", "# Drives"},
      ParentCase{"abcd", "C:\\"},
      ParentCase{"\\abcd", "C:\\"},
      ParentCase{"\\\\server\\share\\x", "\\\\server\\share\\"},
      ParentCase{"D:\\Bücher\\Ärger\\x", "D:\\Bücher\\Ärger\\"},
      ParentCase{"D:\\Bücher\\Ärger", "D:\\Bücher\\"},
  };
  for (const auto& c : cases) EXPECT_EQ(findParent(c.location, kBackslashRules), c.parent) << c.location;
}

// Under these rules a backslash is an ordinary character, so bob\x is one name and its parent is
// /home/.
TEST(FindParent, SlashPathsGoUpToTheRootThenToTheDrives) {
  constexpr std::array cases{
      ParentCase{"/home/bob", "/home/"},
      ParentCase{"/home/bob/", "/home/"},
      ParentCase{"/home", "/"},
      ParentCase{"/home/", "/"},
      ParentCase{"/", "# Drives"},
      ParentCase{"", "# Drives"},
      ParentCase{"abcd", "/"},
      ParentCase{"/home/bob\\x", "/home/"},
      ParentCase{"/Bücher/Ärger/x", "/Bücher/Ärger/"},
  };
  for (const auto& c : cases) EXPECT_EQ(findParent(c.location, kSlashRules), c.parent) << c.location;
}

// The row reads as current folder, chosen name, resulting location; findTarget itself takes the
// chosen name first.
struct TargetCase {
  const char* current;
  const char* target;
  const char* location;
};

TEST(FindTarget, BackslashPaths) {
  constexpr std::array cases{
      TargetCase{"C:\\Users", "bob", "C:\\Users\\bob"},
      TargetCase{"C:\\Users\\", "bob", "C:\\Users\\bob"},
      TargetCase{"C:\\Users", ".", "C:\\Users"},
      TargetCase{"C:\\Users", "..", "C:\\"},
      TargetCase{"C:\\", "..", "# Drives"},
      TargetCase{"# Drives", "D:\\", "D:\\"},
      TargetCase{"# Drives", "..", "# Drives"},
      TargetCase{"# Drives", ".", "."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(findTarget(c.target, c.current, kBackslashRules), c.location) << c.current << " + " << c.target;
  }
}

TEST(FindTarget, SlashPaths) {
  // The root already ends in the separator, so choosing etc there gives /etc and not //etc.
  constexpr std::array cases{
      TargetCase{"/home", "bob", "/home/bob"},
      TargetCase{"/home/", "bob", "/home/bob"},
      TargetCase{"/", "etc", "/etc"},
      TargetCase{"/home", ".", "/home"},
      TargetCase{"/home", "..", "/"},
      TargetCase{"/", "..", "# Drives"},
      TargetCase{"# Drives", "/", "/"},
      TargetCase{"# Drives", "..", "# Drives"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(findTarget(c.target, c.current, kSlashRules), c.location) << c.current << " + " << c.target;
  }
}

}  // namespace
}  // namespace orvane::filepick

namespace orvane::server {
namespace {

struct Failure {
  const char* what;
  // Each case replaces only the functions it names; the others keep the defaults of FolderAccess.
  FolderAccess access;
  const char* location;
  const char* answer;
};

// The real system gives these seldom or never (a POSIX system always has its one root).
TEST(FolderAnswer, ReportsEachFailureOfTheSystem) {
  // Reports every path as a folder, so the case using it gets past the inspection and fails at the
  // listing.
  const auto folder = [](const std::string&) { return platform::PathInfo{platform::PathInfo::Kind::Folder, {}}; };
  // An empty drive list and a failed query give the same answer. The error text from inspect is
  // passed on in the answer, but those from drives and list are not.
  const std::array cases{
      Failure{"no drives", {.drives = [] { return Result<std::vector<std::string>>(std::vector<std::string>{}); }},
              "# Drives", R"({"error":"failed to find drives"})"},
      Failure{"drives unknown", {.drives = [] { return Result<std::vector<std::string>>(Error{"no mask"}); }},
              "# Drives", R"({"error":"failed to find drives"})"},
      Failure{"no information",
              {.inspect = [](const std::string&) {
                 return platform::PathInfo{platform::PathInfo::Kind::NoInfo, "Input/output error"};
               }},
              "/x", R"({"error":"invalid info Input/output error"})"},
      Failure{"unreadable folder",
              {.inspect = folder,
               .list = [](const std::string&) { return Result<std::vector<platform::FolderEntry>>(Error{"EACCES"}); }},
              "/x", R"({"error":"failed to read dir"})"},
  };
  // The answer is compared as exact JSON text, so its wording and spacing are fixed as well.
  for (const auto& c : cases) EXPECT_EQ(FolderAnswer(c.location, false, c.access), c.answer) << c.what;
}

}  // namespace
}  // namespace orvane::server
