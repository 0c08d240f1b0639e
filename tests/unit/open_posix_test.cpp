// The openers against a recording stand-in for xdg-open and for a user's program.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/platform.h"
#include "unit/temp_dir.h"

namespace orvane::platform {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// Puts a folder with two links to one recording program at the front of PATH, so that the code
// under test finds "xdg-open" and "recorder" there; the recorded name tells which link was
// started. The environment belongs to the whole process, so TearDown must put it back for later
// tests.
class Openers : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto bin = dir_.path() / "bin";
    std::filesystem::create_directories(bin);
    std::filesystem::create_symlink(RECORD_ARGS, bin / "xdg-open");
    std::filesystem::create_symlink(RECORD_ARGS, bin / "recorder");
    // Copied into a string before the setenv below, which may invalidate the pointer getenv
    // returns.
    oldPath_ = std::getenv("PATH");
    ::setenv("PATH", (bin.string() + ":" + oldPath_).c_str(), 1);
    ::setenv("ORVANE_TEST_RECORD", record().c_str(), 1);
    ::unsetenv("ORVANE_TEST_EXIT");
  }
  void TearDown() override {
    ::setenv("PATH", oldPath_.c_str(), 1);
    ::unsetenv("ORVANE_TEST_RECORD");
    ::unsetenv("ORVANE_TEST_EXIT");
  }

  std::string record() const { return (dir_.path() / "record.jsonl").string(); }

  std::vector<json> records() const {
    std::vector<json> out;
    std::istringstream lines(testing::readFile(record()));
    for (std::string line; std::getline(lines, line);) out.push_back(json::parse(line));
    return out;
  }

  // A detached program may still be running when its starter returns, so its record is polled for.
  // After ten seconds this returns whatever is there, so callers must check the count before
  // indexing.
  std::vector<json> waitForRecords(std::size_t n) const {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (records().size() < n && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
    return records();
  }

  testing::TempDir dir_;
  std::string oldPath_;
};

// A collected child leaves /proc; a forgotten one stays there as a zombie.
bool collected(int pid) {
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (std::filesystem::exists("/proc/" + std::to_string(pid))) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

TEST_F(Openers, StartDetachedPassesEveryArgumentUnchangedWithStdioOnNull) {
  // A shell would drop the empty strings, split "a b", expand the star and run the touch; an exact
  // match shows that none came between.
  const std::vector<std::string> args = {"", "-x", "a b", "a&b|c;'q\"", "$(touch x)", "*", ""};
  ASSERT_TRUE(StartDetached("recorder", args));
  const auto runs = waitForRecords(1);
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0]["name"], "recorder");
  EXPECT_EQ(runs[0]["args"], json(args));
  EXPECT_EQ(runs[0]["stdio"], json({"/dev/null", "/dev/null", "/dev/null"}));
  EXPECT_TRUE(collected(runs[0]["pid"].get<int>())) << "the child was never waited for";
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "x"));
}

// A true result has to mean that the program really started, so a failure to execute it must get
// back to the caller, not just a failure to create the child.
TEST_F(Openers, StartDetachedReportsAProgramThatCannotStart) {
  EXPECT_FALSE(StartDetached("no-such-program-anywhere", {}));
  EXPECT_FALSE(StartDetached("", {"x"}));
  EXPECT_FALSE(StartDetached((dir_.path() / "bin").string(), {}));  // a folder
}

TEST_F(Openers, OpenAddressHandsTheWholeAddressOverAndWaitsForTheOpener) {
  // Unquoted in a shell, the ampersand, bar and semicolon would each end the command and cut the
  // address short.
  const std::string address = "http://127.0.0.1:28100/?t=5&x=|y;z'\"";
  ASSERT_TRUE(OpenAddress(address));
  // No waiting here: the opener has finished when OpenAddress returns.
  const auto runs = records();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0]["name"], "xdg-open");
  EXPECT_EQ(runs[0]["args"], json({address}));
  EXPECT_TRUE(collected(runs[0]["pid"].get<int>()));
}

TEST_F(Openers, OpenAddressReportsAnOpenerThatFails) {
  ::setenv("ORVANE_TEST_EXIT", "3", 1);
  // Two different failures: here an opener is found but is told to end with status 3, while below
  // PATH leads to no opener at all.
  EXPECT_FALSE(OpenAddress("http://example.org"));
  ::setenv("PATH", "/nonexistent", 1);
  EXPECT_FALSE(OpenAddress("http://example.org"));
}

TEST_F(Openers, OpenAddressNeverHandsTheOpenerAnOptionOrAFile) {
  for (const char* text : {"--help://x", "-x", "example.org", "/etc/passwd", ""}) {
    EXPECT_FALSE(OpenAddress(text)) << text;
  }
  EXPECT_TRUE(records().empty());
}

TEST_F(Openers, OpenFolderWritesItsLineAndStartsTheOpener) {
  ::testing::internal::CaptureStdout();
  const auto opened = OpenFolder("/srv/some dir");
  // Fetched before the assertion, because a failed ASSERT leaves the test at once and stdout would
  // stay captured.
  const std::string out = ::testing::internal::GetCapturedStdout();
  ASSERT_TRUE(opened);
  EXPECT_EQ(out, "xdg-open  -  /srv/some dir\n");
  const auto runs = waitForRecords(1);
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0]["args"], json({"/srv/some dir"}));
}

TEST_F(Openers, OpenFolderKeepsAFolderNamedLikeAnOptionAPath) {
  ::testing::internal::CaptureStdout();
  const auto opened = OpenFolder("--manual");
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "xdg-open  -  --manual\n");
  ASSERT_TRUE(opened);
  const auto runs = waitForRecords(1);
  ASSERT_EQ(runs.size(), 1u);
  // The leading "./" keeps xdg-open from reading the name as an option. The printed line above
  // still shows the folder as it was given.
  EXPECT_EQ(runs[0]["args"], json({"./--manual"}));
}

}  // namespace
}  // namespace orvane::platform
