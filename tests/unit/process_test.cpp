#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <thread>

#include "platform/platform.h"
#include "unit/child_processes.h"
#include "unit/temp_dir.h"

namespace orvane::platform {
namespace {

using orvane::testing::eventually;
using orvane::testing::gone;
using orvane::testing::Launch;

// Ended but not yet collected.
bool isZombie(pid_t pid) {
  const std::string stat = orvane::testing::procStat(pid);
  const auto close = stat.rfind(')');
  return close != std::string::npos && stat.substr(close + 2, 1) == "Z";
}

// Launches the fake tray program, which logs to a fresh folder of its own.
class ProcessTest : public ::testing::Test {
 protected:
  void SetUp() override { ::setenv("FAKE_MENULET_LOG", log().c_str(), 1); }

  std::filesystem::path log() const { return dir_.path() / "launches.log"; }
  std::vector<Launch> launches() const { return orvane::testing::readLaunches(log()); }
  std::unique_ptr<Process> launch(const std::vector<std::string>& args) {
    auto launched = Process::Launch(FAKE_MENULET, args);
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
  const std::array cases{Case{{"exit:0"}, 0}, Case{{"exit:3", "a b", "", "\"quoted\"", "$HOME;*|x"}, 3},
                         Case{{":28100", "exit:255", "5"}, 255}};
  for (const auto& c : cases) {
    auto process = launch(c.args);
    ASSERT_TRUE(process);
    auto status = process->Wait();
    ASSERT_TRUE(status) << status.error();
    EXPECT_EQ(*status, c.code);
    const Launch last = launches().back();
    EXPECT_EQ(last.pid, process->Id());
    std::vector<std::string> argv{FAKE_MENULET};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    EXPECT_EQ(last.argv, argv);
  }
}

TEST_F(ProcessTest, AProgramThatCannotRunFailsTheLaunch) {
  const auto notExecutable = dir_.path() / "plain.txt";
  orvane::testing::writeFile(notExecutable, "#!/bin/sh\nexit 0\n");
  std::filesystem::permissions(notExecutable, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  const std::array<std::string, 4> programs{(dir_.path() / "missing").string(), notExecutable.string(),
                                            dir_.str(),
                                            // A bare name is a path like any other, not looked up on PATH.
                                            "true"};
  for (const auto& program : programs) {
    auto launched = Process::Launch(program, {});
    ASSERT_FALSE(launched) << program;
    EXPECT_NE(launched.error().find(program), std::string::npos) << launched.error();
  }
  EXPECT_TRUE(orvane::testing::ourChildren().empty());
}

TEST_F(ProcessTest, AKilledProcessEndsWithTheSignalAsError) {
  auto process = launch({});
  ASSERT_TRUE(process);
  const auto pid = static_cast<pid_t>(process->Id());
  process->Kill();
  auto status = process->Wait();
  ASSERT_FALSE(status);
  EXPECT_NE(status.error().find("signal 9"), std::string::npos) << status.error();
  EXPECT_TRUE(gone(pid));
  // Asked again, it tells the same.
  auto again = process->Wait();
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), status.error());
}

TEST_F(ProcessTest, KillAfterTheProcessEndedChangesNothing) {
  for (const bool collectedFirst : {true, false}) {
    auto process = launch({"exit:7"});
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
  for (int round = 0; round < 20; ++round) {
    auto process = launch({});
    ASSERT_TRUE(process);
    const auto pid = static_cast<pid_t>(process->Id());
    std::array<std::string, 3> errors;
    std::array<std::thread, 3> waiters;
    for (std::size_t i = 0; i < waiters.size(); ++i) {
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

TEST_F(ProcessTest, TheChildGetsOnlyTheStandardDescriptorsAndNullInput) {
  // Opened without close-on-exec, as a careless library might.
  const int file = ::open("/dev/null", O_RDONLY);
  int pipeEnds[2];
  ASSERT_EQ(::pipe(pipeEnds), 0);
  auto process = launch({"fds"});
  ASSERT_TRUE(process);
  EXPECT_EQ(*process->Wait(), 0);
  ::close(file);
  ::close(pipeEnds[0]);
  ::close(pipeEnds[1]);
  const std::string logged = orvane::testing::readFile(log());
  EXPECT_NE(logged.find("\nfds 0 1 2 stdin=/dev/null\n"), std::string::npos) << logged;
}

TEST_F(ProcessTest, DroppingAProcessLeavesNeitherItNorAZombie) {
  for (const bool running : {true, false}) {
    auto process = launch(running ? std::vector<std::string>{} : std::vector<std::string>{"exit:0"});
    ASSERT_TRUE(process);
    const auto pid = static_cast<pid_t>(process->Id());
    if (!running) {
      ASSERT_TRUE(eventually([&] { return isZombie(pid); }));
    }
    process.reset();
    EXPECT_TRUE(gone(pid)) << running;
  }
}

}  // namespace
}  // namespace orvane::platform
