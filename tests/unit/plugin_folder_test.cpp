// What may run from the plugin folder and what a plugin's values file may be, on real files:
// links, folders of another user (nobody, 65534) and of everyone, FIFOs and devices.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/launch.h"
#include "platform/plugin_folder.h"
#include "unit/temp_dir.h"

namespace orvane::platform {
namespace {

namespace fs = std::filesystem;
using orvane::testing::writeFile;

constexpr uid_t kNobody = 65534;

class PluginFolderTest : public ::testing::Test {
 protected:
  // A file or folder under the test's folder with the given mode, made along with its folders.
  std::string file(const std::string& name, std::string_view text, mode_t mode = 0700) {
    const std::string path = at(name);
    writeFile(path, text);
    ::chmod(path.c_str(), mode);
    return path;
  }
  std::string folder(const std::string& name, mode_t mode = 0700) {
    const std::string path = at(name);
    fs::create_directories(path);
    ::chmod(path.c_str(), mode);
    return path;
  }
  std::string link(const std::string& name, const std::string& target) {
    const std::string path = at(name);
    fs::create_directories(fs::path(path).parent_path());
    fs::create_symlink(target, path);
    return path;
  }
  std::string at(const std::string& name) const { return (dir_.path() / name).string(); }

  orvane::testing::TempDir dir_;  // under the sticky /tmp, which therefore passes on the way
};

TEST_F(PluginFolderTest, ARealPathPassesOnlyWhenNobodyElseMayChangeAnythingOnIt) {
  const bool root = ::geteuid() == 0;
  file("mine/plugin.sh", "#!/bin/sh\n");
  file("mine/open.sh", "#!/bin/sh\n", 0722);
  folder("shared", 0777);
  file("shared/plugin.sh", "#!/bin/sh\n");
  folder("sticky", 01777);
  file("sticky/plugin.sh", "#!/bin/sh\n");
  file("theirs/plugin.sh", "#!/bin/sh\n");
  if (root) ::chown(at("theirs").c_str(), kNobody, kNobody);
  file("given/plugin.sh", "#!/bin/sh\n");
  if (root) ::chown(at("given/plugin.sh").c_str(), kNobody, kNobody);

  struct Case {
    std::string path;
    std::string problem;
    bool needsRoot = false;
  };
  const Case cases[] = {
      {file("plugins/own.sh", "#!/bin/sh\n"), ""},
      {folder("plugins"), ""},
      // A link keeps working when its real path passes, and is refused by its real path's folders.
      {link("plugins/linked.sh", at("mine/plugin.sh")), ""},
      {link("plugins/relative.sh", "../mine/plugin.sh"), ""},
      {link("plugins/open.sh", at("mine/open.sh")), "may be changed by other users"},
      {link("plugins/shared.sh", at("shared/plugin.sh")), "lies in " + at("shared") + ", which other users may change"},
      {link("plugins/sticky.sh", at("sticky/plugin.sh")), ""},
      {link("plugins/theirs.sh", at("theirs/plugin.sh")), "lies in " + at("theirs") + ", which belongs to another user",
       true},
      {link("plugins/given.sh", at("given/plugin.sh")), "belongs to another user", true},
      {link("plugins/missing.sh", at("mine/none.sh")), "cannot be read: No such file or directory"},
      // The plugin folder by the same rule; everyone may add to a sticky one.
      {link("linked-plugins", at("mine")), ""},
      {link("shared-plugins", at("shared")), "may be changed by other users"},
      {link("sticky-plugins", at("sticky")), "may be changed by other users"},
      {link("their-plugins", at("theirs")), "belongs to another user", true},
      {link("under-shared", at("shared/..")), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    if (c.needsRoot && !root) continue;
    EXPECT_EQ(StrictModesProblem(c.path), c.problem);
    const auto opened = CheckedFile::Open(c.path);
    EXPECT_EQ(opened ? std::string() : opened.error(), c.problem);
  }
}

// The walk starts at the home folder for what lies in it: the folders above are the system's.
TEST_F(PluginFolderTest, TheFoldersAboveTheHomeFolderAreLeftToTheSystem) {
  folder("open", 0777);
  const std::string home = folder("open/home");
  const std::string plugin = file("open/home/plugins/own.sh", "#!/bin/sh\n");
  const std::string outside = file("open/elsewhere/own.sh", "#!/bin/sh\n");
  const char* before = std::getenv("HOME");
  const std::string kept = before != nullptr ? before : "";
  struct Case {
    std::string home;
    std::string path;
    std::string problem;
  };
  const std::string openFolder = "lies in " + at("open") + ", which other users may change";
  const Case cases[] = {
      {home, plugin, ""},
      {home + "/", plugin, ""},
      {at("open/hom"), plugin, openFolder},  // a name that only begins like the home folder
      {home, outside, openFolder},
      {at("elsewhere"), plugin, openFolder},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.home + " " + c.path);
    ::setenv("HOME", c.home.c_str(), 1);
    EXPECT_EQ(StrictModesProblem(c.path), c.problem);
  }
  ::chmod(home.c_str(), 0777);
  ::setenv("HOME", home.c_str(), 1);
  EXPECT_EQ(StrictModesProblem(plugin), "lies in " + home + ", which other users may change");
  if (before != nullptr) {
    ::setenv("HOME", kept.c_str(), 1);
  } else {
    ::unsetenv("HOME");
  }
}

// Whatever the path names by the time it runs, the file that was checked runs, a script through
// its interpreter as well as a program, with its arguments.
TEST_F(PluginFolderTest, TheCheckedFileRunsThoughItsPathNowNamesAnother) {
  std::error_code ignored;
  fs::copy_file("/usr/bin/printf", at("printf"), ignored);
  ::chmod(at("printf").c_str(), 0700);
  struct Case {
    std::string checked;
    std::string output;
  };
  const Case cases[] = {
      {file("checked.sh", "#!/bin/sh\necho checked \"$1\" | tr a-z A-Z\n"), "CHECKED ONE TWO\n"},
      {at("printf"), "one two"},
  };
  const std::string other = file("other.sh", "#!/bin/sh\necho other\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.checked);
    auto checked = CheckedFile::Open(c.checked);
    ASSERT_TRUE(checked) << checked.error();
    const std::string kept = c.checked + ".kept";
    fs::rename(c.checked, kept);
    fs::copy_file(other, c.checked);
    auto ran = RunToEnd({c.checked, {"one two"}},
                        {.timeout = std::chrono::seconds(10), .folder = at(""), .programFile = checked->Release()});
    ASSERT_TRUE(ran) << ran.error();
    EXPECT_EQ(ran->output, c.output);
  }
}

// Plugins find what lies beside them through "$0", as they do wherever they run.
TEST_F(PluginFolderTest, ACheckedScriptSeesItsRealPathAsItsName) {
  file("beside.txt", "found\n");
  const std::string script = file("named.sh", "#!/bin/sh\necho \"$0\"\ncat \"$(dirname \"$0\")/beside.txt\"\n");
  const std::string linked = link("linked.sh", script);
  for (const std::string& path : {script, linked}) {
    SCOPED_TRACE(path);
    auto checked = CheckedFile::Open(path);
    ASSERT_TRUE(checked) << checked.error();
    auto ran = RunToEnd({path, {}},
                        {.timeout = std::chrono::seconds(10), .folder = at(""), .programFile = checked->Release()});
    ASSERT_TRUE(ran) << ran.error();
    EXPECT_EQ(ran->output, fs::canonical(script).string() + "\nfound\n");
  }
}

TEST_F(PluginFolderTest, AValuesFileIsReadOnlyWhenItIsASmallPlainFileOfThisUser) {
  const bool root = ::geteuid() == 0;
  const std::string limit(256 * 1024, ' ');
  file("own.json", R"({"A":1})", 0600);
  const std::string fifo = at("fifo.json");
  ::mkfifo(fifo.c_str(), 0600);
  struct Case {
    std::string path;
    Result<std::string> read;
    bool needsRoot = false;
  };
  const Case cases[] = {
      {at("own.json"), std::string(R"({"A":1})")},
      {at("none.json"), std::string()},
      {file("full.json", limit, 0600), limit},
      {file("large.json", limit + " ", 0600), Error{"is larger than 256 KiB"}},
      {link("linked.json", at("own.json")), Error{"is a link"}},
      {link("zero.json", "/dev/zero"), Error{"is a link"}},
      {fifo, Error{"is not a plain file"}},
      {folder("folder.json"), Error{"is not a plain file"}},
      {"/dev/zero", Error{"is not a plain file"}},
      {file("theirs.json", "{}", 0644), Error{"belongs to another user"}, true},
  };
  if (root) ::chown(at("theirs.json").c_str(), kNobody, kNobody);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    if (c.needsRoot && !root) continue;
    const auto read = ReadValuesFile(c.path, 256 * 1024);
    EXPECT_EQ(read ? *read : read.error(), c.read ? *c.read : c.read.error());
    EXPECT_EQ(read.ok(), c.read.ok());
  }
}

}  // namespace
}  // namespace orvane::platform
