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
    auto run = RunToEnd({script("run.sh", c.body), {}}, {.timeout = std::chrono::seconds(10)});
    ASSERT_TRUE(run) << c.body << ": " << run.error();
    EXPECT_EQ(run->status, c.status) << c.body;
    EXPECT_EQ(run->output, c.output) << c.body;
  }
}

TEST_F(RunToEndTest, RunsInItsFolderWithAddedVariablesAndKeepsStandardError) {
  std::filesystem::create_directory(dir_.path() / "work");
  ::setenv("ORVANE_RUN_KEPT", "ours", 1);
  ::setenv("ORVANE_RUN_REPLACED", "ours", 1);
  const auto body =
      "pwd; echo \"$ORVANE_RUN_KEPT $ORVANE_RUN_REPLACED $ORVANE_RUN_ADDED\"; "
      "echo first >&2; head -c 20000 /dev/zero | tr '\\0' e >&2; exit 4";
  auto run = RunToEnd({script("env.sh", body), {}},
                      {.timeout = std::chrono::seconds(10),
                       .folder = (dir_.path() / "work").string(),
                       .environment = {{"ORVANE_RUN_REPLACED", "theirs"}, {"ORVANE_RUN_ADDED", "a b=c"}},
                       .keepError = true});
  ::unsetenv("ORVANE_RUN_KEPT");
  ::unsetenv("ORVANE_RUN_REPLACED");
  ASSERT_TRUE(run) << run.error();
  EXPECT_EQ(run->status, 4);
  EXPECT_EQ(run->output, (dir_.path() / "work").string() + "\nours theirs a b=c\n");
  // Enough to say why; the rest is read and dropped, and fails nothing.
  EXPECT_EQ(run->error.size(), kErrorKept);
  EXPECT_TRUE(run->error.starts_with("first\neee"));

  auto missing = RunToEnd({script("env.sh", "true"), {}}, {.folder = (dir_.path() / "gone").string()});
  EXPECT_FALSE(missing);
}

TEST_F(RunToEndTest, HandsOutputOverAsItArrivesWithoutALimit) {
  std::vector<std::string> chunks;
  std::size_t total = 0;
  auto run = RunToEnd({script("stream.sh", "echo one; sleep 0.2; echo two; sleep 0.2; head -c 2000000 /dev/zero"), {}},
                      {.timeout = std::chrono::seconds(10), .onOutput = [&](std::string_view chunk) {
                         if (chunks.size() < 2) chunks.emplace_back(chunk);
                         total += chunk.size();
                       }});
  ASSERT_TRUE(run) << run.error();
  EXPECT_EQ(chunks, (std::vector<std::string>{"one\n", "two\n"}));
  EXPECT_EQ(total, 8u + 2000000u);
  EXPECT_TRUE(run->output.empty());
}

TEST_F(RunToEndTest, HandsTheArgumentsOverAndFindsABareNameAlongPath) {
  auto run = RunToEnd({"printf", {"%s|", "a b", "", "\"q\""}}, {.timeout = std::chrono::seconds(10)});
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
    auto run = RunToEnd({c.program, {}}, {.timeout = std::chrono::seconds(30)});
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
  auto run = RunToEnd({hangs, {}}, {.timeout = std::chrono::seconds(1)});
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
    auto run = RunToEnd({script("leaves.sh", body), {}}, {.timeout = std::chrono::seconds(30)});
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
