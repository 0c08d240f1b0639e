/*
 * Checks platform::Launch and Process against real child processes: arguments, exit status,
 * signals, standard streams, and the collecting of children that have ended. The fake tray program
 * logs what it was given to a file that the tests read back, while the process handle supplies the
 * exit status or the signal. Waiting also collects the child, so asking afterwards whether a pid
 * is gone means asking that no zombie is left.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "platform/launch.h"
#include "unit/child_processes.h"
#include "unit/temp_dir.h"

namespace orvane::platform {
namespace {

using orvane::testing::eventually;
using orvane::testing::gone;
using orvane::testing::isZombie;

// Launches the fake tray program, which logs to a fresh folder of its own.
class ProcessTest : public ::testing::Test {
 protected:
  // The log path reaches the child through the environment it inherits. The 1 overwrites the value
  // an earlier test left.
  void SetUp() override { ::setenv("FAKE_MENULET_LOG", log().c_str(), 1); }

  std::filesystem::path log() const { return dir_.path() / "launches.log"; }
  std::vector<orvane::testing::Launch> launches() const { return orvane::testing::readLaunches(log()); }
  // The fake tray program, unless the options name another.
  std::unique_ptr<Process> launch(LaunchOptions options) {
    if (options.program.empty()) options.program = FAKE_MENULET;
    auto launched = Launch(options);
    // ADD_FAILURE does not leave the test, so callers assert on the returned pointer before using
    // it.
    if (!launched) ADD_FAILURE() << launched.error();
    return launched ? std::move(*launched) : nullptr;
  }

  orvane::testing::TempDir dir_;
};

TEST_F(ProcessTest, ArgumentsArriveUnchangedAndTheExitCodeComesBack) {
  struct Case {
    std::vector<std::string> args;
    int code;
  };
  // Blanks, an empty string, quotes and shell characters would be altered if a shell or a joined
  // command line lay in between. 255 is the largest exit status a process can report.
  const std::array cases{Case{{"exit:0"}, 0}, Case{{"exit:3", "a b", "", "\"quoted\"", "$HOME;*|x"}, 3},
                         Case{{":28100", "exit:255", "5"}, 255}};
  for (const auto& c : cases) {
    auto process = launch({.args = c.args});
    ASSERT_TRUE(process);
    auto status = process->Wait();
    ASSERT_TRUE(status) << status.error();
    EXPECT_EQ(*status, c.code);
    // The log grows from case to case, so the last entry is this one. It is complete because Wait
    // has returned.
    const orvane::testing::Launch last = launches().back();
    EXPECT_EQ(last.pid, process->Id());
    std::vector<std::string> argv{FAKE_MENULET};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    EXPECT_EQ(last.argv, argv);
  }
}

TEST_F(ProcessTest, AProgramThatCannotRunFailsTheLaunch) {
  const auto notExecutable = dir_.path() / "plain.txt";
  orvane::testing::writeFile(notExecutable, "#!/bin/sh\nexit 0\n");
  // Readable and writable only: without execute permission the #! line does not make the file
  // runnable.
  std::filesystem::permissions(notExecutable, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  struct Case {
    std::string program;
    bool searchPath;
  };
  const std::array cases{Case{(dir_.path() / "missing").string(), false}, Case{notExecutable.string(), false},
                         Case{dir_.str(), false},
                         // Without the search, a bare name is a path like any other.
                         Case{"true", false}, Case{"no-such-program-anywhere", true}, Case{"", false},
                         Case{"", true}};
  for (const auto& c : cases) {
    // Calls Launch directly, because the fixture's helper would replace an empty program name.
    auto launched = Launch({.program = c.program, .searchPath = c.searchPath});
    ASSERT_FALSE(launched) << c.program;
    EXPECT_NE(launched.error().find(c.program), std::string::npos) << launched.error();
  }
  // A failed launch hands out no handle, so any child created on the way has to be collected by
  // Launch itself.
  EXPECT_TRUE(orvane::testing::ourChildren().empty());
}

TEST_F(ProcessTest, TheSearchFindsABareNameAlongPath) {
  const auto bin = dir_.path() / "bin";
  std::filesystem::create_directories(bin);
  std::filesystem::create_symlink(FAKE_MENULET, bin / "tray-stand-in");
  // PATH belongs to the whole test process, so the old value is put back right after the launch,
  // before an assertion can leave the test early.
  const std::string oldPath = std::getenv("PATH");
  ::setenv("PATH", (bin.string() + ":" + oldPath).c_str(), 1);
  auto process = launch({.program = "tray-stand-in", .args = {"exit:4"}, .searchPath = true});
  ::setenv("PATH", oldPath.c_str(), 1);
  ASSERT_TRUE(process);
  EXPECT_EQ(*process->Wait(), 4);
  // argv[0] stays the bare name, not the path that the search found.
  EXPECT_EQ(launches().back().argv, (std::vector<std::string>{"tray-stand-in", "exit:4"}));
}

TEST_F(ProcessTest, AKilledProcessEndsWithTheSignalAsError) {
  auto process = launch({.args = {}});
  ASSERT_TRUE(process);
  const auto pid = static_cast<pid_t>(process->Id());
  process->Kill();
  auto status = process->Wait();
  ASSERT_FALSE(status);
  EXPECT_NE(status.error().find("signal 9"), std::string::npos) << status.error();
  EXPECT_TRUE(gone(pid));
  // Asked again, it tells the same.
  auto again = process->Wait();
  // The system hands out a child's end once, so the second Wait has to answer from what the first
  // one kept.
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), status.error());
}

TEST_F(ProcessTest, WaitForExitTellsTheExitStatusOrTheSignal) {
  struct Case {
    std::vector<std::string> args;
    int signal;  // sent once it runs; 0: none
    // With a signal the status is 0 as well, so only the signal tells a killed process from one
    // that exited with 0.
    Exit expected;
  };
  const std::array cases{Case{{"exit:0"}, 0, {.status = 0, .signal = 0, .signalName = ""}},
                         Case{{"exit:42"}, 0, {.status = 42, .signal = 0, .signalName = ""}},
                         Case{{}, SIGKILL, {.status = 0, .signal = SIGKILL, .signalName = "SIGKILL"}},
                         Case{{}, SIGTERM, {.status = 0, .signal = SIGTERM, .signalName = "SIGTERM"}}};
  for (const auto& c : cases) {
    auto process = launch({.args = c.args});
    ASSERT_TRUE(process);
    if (c.signal != 0) {
      // Earlier cases leave entries in the log, hence the comparison of pids. The wait makes sure
      // that the signal meets the running fake program and not a child still starting.
      ASSERT_TRUE(eventually([&] { return launches().size() > 0 && launches().back().pid == process->Id(); }));
      ::kill(static_cast<pid_t>(process->Id()), c.signal);
    }
    const auto exit = process->WaitForExit();
    ASSERT_TRUE(exit) << exit.error();
    EXPECT_EQ(exit->status, c.expected.status);
    EXPECT_EQ(exit->signal, c.expected.signal);
    EXPECT_EQ(exit->signalName, c.expected.signalName);
  }
}

TEST_F(ProcessTest, KillAfterTheProcessEndedChangesNothing) {
  // Once collected, the pid no longer belongs to this child and Kill must leave it alone. Not yet
  // collected, the child is a zombie whose exit code 7 a signal cannot change.
  for (const bool collectedFirst : {true, false}) {
    auto process = launch({.args = {"exit:7"}});
    ASSERT_TRUE(process);
    const auto pid = static_cast<pid_t>(process->Id());
    if (collectedFirst) {
      ASSERT_EQ(*process->Wait(), 7);
    } else {
      ASSERT_TRUE(eventually([&] { return isZombie(pid); }));
    }
    process->Kill();
    auto status = process->Wait();
    ASSERT_TRUE(status) << collectedFirst << ": " << status.error();
    EXPECT_EQ(*status, 7) << collectedFirst;
    EXPECT_TRUE(gone(pid));
  }
}

TEST_F(ProcessTest, WaitAndKillFromSeveralThreadsAgree) {
  // Repeated because the order in which the threads get to the process can differ each time.
  for (int round = 0; round < 20; ++round) {
    auto process = launch({.args = {}});
    ASSERT_TRUE(process);
    const auto pid = static_cast<pid_t>(process->Id());
    // One slot for each waiter, read after the joins, so no lock is needed.
    std::array<std::string, 3> errors;
    std::array<std::thread, 3> waiters;
    for (std::size_t i = 0; i < waiters.size(); ++i) {
      // Only one of the three can collect the child; the others must still get the same answer.
      // `i` is captured by value because the loop goes on changing it.
      waiters[i] = std::thread([&, i] {
        auto status = process->Wait();
        errors[i] = status ? "exited with " + std::to_string(*status) : status.error();
      });
    }
    std::thread killer([&] {
      for (int k = 0; k < 5; ++k) process->Kill();
    });
    killer.join();
    for (auto& w : waiters) w.join();
    process->Kill();
    for (const auto& error : errors) EXPECT_NE(error.find("signal 9"), std::string::npos) << error;
    EXPECT_TRUE(gone(pid));
  }
}

std::string linkTarget(const std::string& path) {
  // The overload with an error code does not throw; "?" stands for a link that cannot be read.
  std::error_code error;
  const auto target = std::filesystem::read_symlink(path, error);
  return error ? "?" : target.string();
}

TEST_F(ProcessTest, TheChildGetsOnlyItsStandardStreamsWhereTheOptionsSay) {
  // Opened without close-on-exec, as a careless library might.
  const int careless = ::open("/dev/null", O_RDONLY);
  // These two ends lack close-on-exec as well. If they or `careless` reached the child, its list
  // would show more than 0 1 2.
  int pipeEnds[2];
  ASSERT_EQ(::pipe(pipeEnds), 0);
  const auto file = dir_.path() / "streams.txt";
  orvane::testing::writeFile(file, "");
  // Closed on exec under these numbers, so they reach the child only as the standard streams that
  // the options name.
  const int reading = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  const int writing = ::open(file.c_str(), O_WRONLY | O_CLOEXEC);
  // Inherited streams must lead where the test's own do, whatever that is in the present run.
  const std::string ourOut = linkTarget("/proc/self/fd/1");
  const std::string ourErr = linkTarget("/proc/self/fd/2");
  const std::string f = file.string();
  struct Case {
    LaunchOptions options;
    std::string line;
  };
  const std::array cases{
      Case{{}, "stdin=/dev/null stdout=" + ourOut + " stderr=" + ourErr + " session=inherited"},
      Case{{.output = NullDevice{}, .error = writing}, "stdin=/dev/null stdout=/dev/null stderr=" + f + " session=inherited"},
      Case{{.input = reading, .output = writing, .error = writing}, "stdin=" + f + " stdout=" + f + " stderr=" + f + " session=inherited"},
      Case{{.detached = true, .input = Inherited{}, .output = writing, .error = NullDevice{}},
           "stdin=" + linkTarget("/proc/self/fd/0") + " stdout=" + f + " stderr=/dev/null session=own"},
  };
  // Taken by value because the arguments are filled in here.
  for (auto c : cases) {
    c.options.args = {"fds"};
    auto process = launch(c.options);
    ASSERT_TRUE(process);
    EXPECT_EQ(*process->Wait(), 0);
    const std::string logged = orvane::testing::readFile(log());
    // The log also holds the earlier cases, hence a search. The line breaks on both sides tie the
    // match to a whole line, so one more descriptor after 2 would make it fail.
    EXPECT_NE(logged.find("\nfds 0 1 2 " + c.line + "\n"), std::string::npos) << c.line << "\n" << logged;
  }
  for (const int fd : {careless, pipeEnds[0], pipeEnds[1], reading, writing}) ::close(fd);
}

TEST_F(ProcessTest, ADroppedDetachedProcessRunsOnAndIsCollectedOnceItEnds) {
  auto process = launch({.args = {}, .detached = true});
  ASSERT_TRUE(process);
  const auto pid = static_cast<pid_t>(process->Id());
  // Dropping the handle would kill a process launched without `detached`; this one has to run on.
  process.reset();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(gone(pid));
  EXPECT_FALSE(isZombie(pid));
  ::kill(pid, SIGKILL);
  // With the handle gone nobody calls Wait, so the collecting has to happen without the test's
  // help.
  EXPECT_TRUE(eventually([&] { return gone(pid); })) << "left behind as a zombie";
}

TEST_F(ProcessTest, WaitForGivesUpOnARunningProcessAndReportsAnEndedOne) {
  auto process = launch({.args = {}});
  ASSERT_TRUE(process);
  // An empty answer means that the time ran out; the process runs on and can still be killed and
  // waited for.
  EXPECT_FALSE(process->WaitFor(std::chrono::milliseconds(100)));
  process->Kill();
  const auto killed = process->WaitFor(std::chrono::seconds(10));
  ASSERT_TRUE(killed);
  EXPECT_NE(killed->error().find("signal 9"), std::string::npos) << killed->error();

  auto exiting = launch({.args = {"exit:5"}});
  ASSERT_TRUE(exiting);
  for (int round = 0; round < 2; ++round) {  // the second one after it has been collected
    const auto ended = exiting->WaitFor(std::chrono::seconds(10));
    // Two layers: the outer one says that the process ended in time, the inner one that it exited
    // and was not killed. Only then is there an exit code to read.
    ASSERT_TRUE(ended && *ended) << round;
    EXPECT_EQ(**ended, 5);
  }
}

TEST_F(ProcessTest, DroppingAProcessLeavesNeitherItNorAZombie) {
  for (const bool running : {true, false}) {
    auto process = launch({.args = running ? std::vector<std::string>{} : std::vector<std::string>{"exit:0"}});
    ASSERT_TRUE(process);
    const auto pid = static_cast<pid_t>(process->Id());
    if (!running) {
      ASSERT_TRUE(eventually([&] { return isZombie(pid); }));
    }
    process.reset();
    // Not polled: a running process must be killed and collected before the destructor returns,
    // while one that has ended needs only the collecting.
    EXPECT_TRUE(gone(pid)) << running;
  }
}

}  // namespace
}  // namespace orvane::platform
