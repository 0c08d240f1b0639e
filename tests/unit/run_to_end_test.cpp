// Programs run to their end with their output captured, on real processes: small shell scripts
// in a fresh folder stand in for a user's commands.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <sstream>

#include "platform/launch.h"
#include "unit/child_processes.h"
#include "unit/temp_dir.h"

namespace orvane::platform {
namespace {

using orvane::testing::eventually;
using orvane::testing::stopped;

class RunToEndTest : public ::testing::Test {
 protected:
  // An executable script in the test's folder.
  std::string script(std::string_view name, std::string_view body) {
    const auto path = dir_.path() / name;
    orvane::testing::writeFile(path, "#!/bin/sh\n" + std::string(body) + "\n");
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    return path.string();
  }
  // The process ids a script wrote to its file "pids".
  std::vector<pid_t> writtenPids() const {
    std::istringstream in(orvane::testing::readFile(dir_.path() / "pids"));
    std::vector<pid_t> pids;
    for (pid_t pid = 0; in >> pid;) pids.push_back(pid);
    return pids;
  }

  orvane::testing::TempDir dir_;
};

TEST_F(RunToEndTest, GivesTheExitStatusAndTheWholeOutput) {
  struct Case {
    std::string body;
    int status;
    std::string output;
  };
  const std::string mebibyte(kProgramOutputLimit, '\0');
  const std::array cases{
      Case{"printf 'one\\ntwo'", 0, "one\ntwo"},
      Case{"echo partial; exit 3", 3, "partial\n"},
      Case{"exit 0", 0, ""},
      Case{"head -c 1048576 /dev/zero", 0, mebibyte},
      // Where standard input and error go, as the program itself sees them.
      Case{"readlink /proc/self/fd/0 /proc/self/fd/2; echo oops >&2", 0, "/dev/null\n/dev/null\n"},
  };
  for (const auto& c : cases) {
    auto run = RunToEnd({script("run.sh", c.body), {}}, std::chrono::seconds(10));
    ASSERT_TRUE(run) << c.body << ": " << run.error();
    EXPECT_EQ(run->status, c.status) << c.body;
    EXPECT_EQ(run->output, c.output) << c.body;
  }
}

TEST_F(RunToEndTest, HandsTheArgumentsOverAndFindsABareNameAlongPath) {
  auto run = RunToEnd({"printf", {"%s|", "a b", "", "\"q\""}}, std::chrono::seconds(10));
  ASSERT_TRUE(run) << run.error();
  EXPECT_EQ(run->output, "a b||\"q\"|");
}

TEST_F(RunToEndTest, FailsAProgramThatCannotStartOrWritesTooMuch) {
  struct Case {
    std::string program;
    std::string error;
  };
  const std::array cases{
      Case{(dir_.path() / "missing").string(), "launch"},
      Case{script("big.sh", "head -c 1048577 /dev/zero"), "output too large"},
      // One that goes on writing is stopped at the limit, not at its time-out.
      Case{script("endless.sh", "exec cat /dev/zero"), "output too large"},
  };
  for (const auto& c : cases) {
    const auto start = std::chrono::steady_clock::now();
    auto run = RunToEnd({c.program, {}}, std::chrono::seconds(30));
    ASSERT_FALSE(run) << c.program;
    EXPECT_NE(run.error().find(c.error), std::string::npos) << run.error();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10)) << c.program;
  }
}

TEST_F(RunToEndTest, KillsTheProgramAndWhatItStartedAtTheTimeOut) {
  const auto pids = dir_.path() / "pids";
  // One child in the program's session and one in a session of its own.
  const std::string hangs =
      script("hangs.sh", "sleep 600 & a=$!; setsid sleep 600 & echo $$ $a $! >" + pids.string() + "; sleep 600");
  const auto start = std::chrono::steady_clock::now();
  auto run = RunToEnd({hangs, {}}, std::chrono::seconds(1));
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(run);
  EXPECT_EQ(run.error(), "timed out after 1 s");
  EXPECT_GE(took, std::chrono::milliseconds(900));
  EXPECT_LT(took, std::chrono::seconds(5));
  const auto written = writtenPids();
  ASSERT_EQ(written.size(), 3u);
  // Signalled by the run; gone a moment later.
  for (const pid_t pid : written) EXPECT_TRUE(eventually([pid] { return stopped(pid); })) << pid;
}

TEST_F(RunToEndTest, AProgramThatEndsTakesWhatItLeftRunningWithIt) {
  const std::string pids = (dir_.path() / "pids").string();
  // Each leaves a process behind that holds the output open: the run still ends with the
  // program, not at its time-out, and nothing it left stays.
  const std::string left[] = {
      "sleep 300 & echo $! >" + pids + "; echo hi",
      "setsid sleep 300 & echo $! >" + pids + "; echo hi",
      // Started by a child that ends at once, as a daemon starts.
      "sh -c 'setsid sleep 300 & echo $! >" + pids + "'; echo hi",
  };
  for (const auto& body : left) {
    SCOPED_TRACE(body);
    const auto start = std::chrono::steady_clock::now();
    auto run = RunToEnd({script("leaves.sh", body), {}}, std::chrono::seconds(30));
    ASSERT_TRUE(run) << run.error();
    EXPECT_EQ(run->output, "hi\n");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    const auto written = writtenPids();
    ASSERT_EQ(written.size(), 1u);
    EXPECT_TRUE(eventually([pid = written[0]] { return stopped(pid); })) << written[0];
  }
}

}  // namespace
}  // namespace orvane::platform
