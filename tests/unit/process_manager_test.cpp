#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <set>
#include <thread>

#include "common/randstring.h"
#include "orvane/config/cfg.h"
#include "orvane/config/processes.h"
#include "unit/child_processes.h"
#include "unit/temp_dir.h"

namespace orvane {
namespace {

using testing::eventually;
using testing::gone;
using testing::ourChildren;

// Holds launches at a point the test chooses, so that orders can arrive between the begin of a
// run and the end of its launch. The processes are real; only the moment is chosen.
class Gate {
 public:
  enum class Where { BeforeLaunch, AfterLaunch };

  void close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
  }
  void open() {
    std::lock_guard lock(mutex_);
    closed_ = false;
    changed_.notify_all();
  }
  // Until `n` launches have reached the gate.
  bool reached(int n) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return reachedCount_ >= n; });
  }
  std::vector<pid_t> pids() {
    std::lock_guard lock(mutex_);
    return pids_;
  }

  static ProcessManager::LaunchFn wrap(std::shared_ptr<Gate> gate, Where where) {
    return [gate, where](const platform::LaunchOptions& options) {
      Result<std::unique_ptr<platform::Process>> launched = Error{"held"};
      if (where == Where::AfterLaunch) launched = platform::Launch(options);
      gate->pass();
      if (where == Where::BeforeLaunch) launched = platform::Launch(options);
      if (launched) gate->record(static_cast<pid_t>((*launched)->Id()));
      return launched;
    };
  }

 private:
  void pass() {
    std::unique_lock lock(mutex_);
    ++reachedCount_;
    changed_.notify_all();
    changed_.wait(lock, [&] { return !closed_; });
  }
  void record(pid_t pid) {
    std::lock_guard lock(mutex_);
    pids_.push_back(pid);
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  bool closed_ = false;
  int reachedCount_ = 0;
  std::vector<pid_t> pids_;
};

// A loaded default configuration whose program folder holds the fake tray program as
// "menulet"; host 5 is the default host.
class ProcessManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_symlink(FAKE_MENULET, program());
    ::setenv("FAKE_MENULET_LOG", log().c_str(), 1);
    cfg_ = std::make_unique<Base>(shortdir::AppDataDir(home_.str()), programDir_.str() + "/");
    auto loaded = cfg_->Load();
    ASSERT_TRUE(loaded) << loaded.error();
    cfg_->SetLocalPort(28117);
  }

  void TearDown() override {
    gate_->open();
    std::vector<std::shared_ptr<ProcessManager>> managers = extra_;
    {
      std::lock_guard lock(cfg_->RegistryMutex());
      for (const auto& [key, host] : cfg_->Registry.items()) managers.push_back(host->Process);
    }
    for (const auto& manager : managers) {
      if (manager) manager->Stop();
    }
    EXPECT_TRUE(eventually([] { return ourChildren().empty(); })) << "a tray process outlived its test";
  }

  std::filesystem::path program() const { return programDir_.path() / "menulet"; }
  std::filesystem::path log() const { return programDir_.path() / "launches.log"; }
  std::vector<testing::Launch> launches() const { return testing::readLaunches(log()); }

  std::shared_ptr<Host> host(std::int64_t id) {
    std::lock_guard lock(cfg_->RegistryMutex());
    return cfg_->Registry.GetHost(id);
  }
  std::shared_ptr<ProcessManager> managerOf(const std::shared_ptr<Host>& h) {
    std::lock_guard lock(cfg_->RegistryMutex());
    return h->Process;
  }
  // Replaces the host's manager by one whose launches pass the gate.
  std::shared_ptr<ProcessManager> gated(const std::shared_ptr<Host>& h, Gate::Where where) {
    auto setup = cfg_->ProcessSetup();
    setup.launch = Gate::wrap(gate_, where);
    auto manager = ProcessManager::Create(std::move(setup), h);
    std::lock_guard lock(cfg_->RegistryMutex());
    h->Process = manager;
    return manager;
  }

  struct Seen {
    std::int64_t state;
    std::string hid;
    bool restartRequired;
  };
  Seen seen(const std::shared_ptr<Host>& h) {
    std::lock_guard lock(cfg_->RegistryMutex());
    return {h->State, h->HID, h->RestartRequired};
  }
  bool reachesState(const std::shared_ptr<Host>& h, std::int64_t state) {
    return eventually([&] { return seen(h).state == state; });
  }
  // Stopped for good: state 0 and the key gone.
  bool ends(const std::shared_ptr<Host>& h) {
    return eventually([&] {
      const Seen now = seen(h);
      return now.state == state::kStopped && now.hid.empty();
    });
  }
  // The pid of the n-th launch, once the process has logged it.
  pid_t launchedPid(std::size_t n) {
    std::vector<testing::Launch> all;
    if (!eventually([&] { return (all = launches()).size() > n; })) return 0;
    return all[n].pid;
  }
  std::vector<std::string> expectedArgv(std::int64_t id) const {
    return {program().string(), ":28117", std::to_string(id)};
  }

  testing::TempDir home_;
  testing::TempDir programDir_;
  std::unique_ptr<Base> cfg_;
  std::shared_ptr<Gate> gate_ = std::make_shared<Gate>();
  std::vector<std::shared_ptr<ProcessManager>> extra_;  // stopped at the end too
};

bool isKey(const std::string& hid) {
  return hid.size() == 4 && std::all_of(hid.begin(), hid.end(), [](char c) {
           return std::string_view(randstring::kAlphabet).find(c) != std::string_view::npos;
         });
}

TEST_F(ProcessManagerTest, StartReadsStartingThenRunningAndPassesPortAndHostId) {
  auto h = host(5);
  {
    std::lock_guard lock(cfg_->RegistryMutex());
    h->ShouldRestart();
  }
  auto manager = gated(h, Gate::Where::BeforeLaunch);
  gate_->close();
  manager->Start();
  ASSERT_TRUE(gate_->reached(1));
  const Seen starting = seen(h);
  EXPECT_EQ(starting.state, state::kStarting);
  EXPECT_FALSE(starting.restartRequired);
  EXPECT_TRUE(isKey(starting.hid)) << starting.hid;

  gate_->open();
  ASSERT_TRUE(reachesState(h, state::kRunning));
  EXPECT_EQ(seen(h).hid, starting.hid);
  const pid_t pid = launchedPid(0);
  ASSERT_EQ(launches().size(), 1u);
  EXPECT_EQ(launches()[0].argv, expectedArgv(5));
  EXPECT_EQ(gate_->pids(), std::vector<pid_t>{pid});
  EXPECT_FALSE(gone(pid));
}

TEST_F(ProcessManagerTest, ANewlyAddedHostGetsAManagerOfItsOwn) {
  std::shared_ptr<Host> added;
  {
    std::lock_guard lock(cfg_->RegistryMutex());
    Host fresh;
    fresh.ID = cfg_->NewID();
    fresh.Name = "Added";
    added = cfg_->Registry.Update(fresh);
    added->Process = cfg_->NewProcessManager(added);
  }
  managerOf(added)->Start();
  ASSERT_TRUE(reachesState(added, state::kRunning));
  launchedPid(0);
  EXPECT_EQ(launches().at(0).argv, expectedArgv(6));
  const Seen other = seen(host(5));
  EXPECT_EQ(other.state, state::kStopped);
  EXPECT_EQ(other.hid, "");
}

TEST_F(ProcessManagerTest, StopKillsTheProcessAndEmptiesTheKeyAndLeavesNoOrderBehind) {
  auto h = host(5);
  auto manager = managerOf(h);
  manager->Start();
  ASSERT_TRUE(reachesState(h, state::kRunning));
  const pid_t first = launchedPid(0);

  manager->Stop();
  ASSERT_TRUE(ends(h));
  EXPECT_TRUE(gone(first));
  EXPECT_TRUE(ourChildren().empty());

  // Stops without a run do nothing, now or to the next run.
  manager->Stop();
  manager->Stop();
  manager->Start();
  ASSERT_TRUE(reachesState(h, state::kRunning));
  const pid_t second = launchedPid(1);
  EXPECT_EQ(seen(h).state, state::kRunning);
  EXPECT_FALSE(gone(second));
}

TEST_F(ProcessManagerTest, RestartAnswersAfterTheOldProcessIsGoneAndReadsStartingThroughout) {
  auto h = host(5);
  auto manager = gated(h, Gate::Where::BeforeLaunch);
  manager->Start();
  ASSERT_TRUE(reachesState(h, state::kRunning));
  const Seen before = seen(h);
  const pid_t old = launchedPid(0);
  EXPECT_EQ(gate_->pids(), std::vector<pid_t>{old});
  {
    std::lock_guard lock(cfg_->RegistryMutex());
    h->ShouldRestart();
  }

  gate_->close();  // the new run's launch waits, so "starting" can be seen for certain
  std::atomic<bool> restarting = true;
  std::set<std::int64_t> statesSeen;
  std::thread sampler([&] {
    while (restarting) statesSeen.insert(seen(h).state);
  });
  manager->Restart();
  restarting = false;
  sampler.join();

  EXPECT_TRUE(gone(old));
  const Seen during = seen(h);
  EXPECT_EQ(during.state, state::kStarting);
  EXPECT_FALSE(during.restartRequired);
  EXPECT_TRUE(isKey(during.hid));
  EXPECT_NE(during.hid, before.hid);
  EXPECT_FALSE(statesSeen.contains(state::kStopped));

  gate_->open();
  ASSERT_TRUE(reachesState(h, state::kRunning));
  const pid_t fresh = launchedPid(1);
  EXPECT_NE(fresh, old);
  EXPECT_FALSE(gone(fresh));
  EXPECT_EQ(launches().at(1).argv, expectedArgv(5));
  EXPECT_EQ(seen(h).hid, during.hid);
}

TEST_F(ProcessManagerTest, RestartWithoutARunStartsOne) {
  auto h = host(5);
  managerOf(h)->Restart();
  ASSERT_TRUE(reachesState(h, state::kRunning));
  launchedPid(0);
  EXPECT_EQ(launches().size(), 1u);
  EXPECT_TRUE(isKey(seen(h).hid));
}

TEST_F(ProcessManagerTest, StartWhileRunningLeavesTheRunAlone) {
  auto h = host(5);
  auto manager = managerOf(h);
  manager->Start();
  ASSERT_TRUE(reachesState(h, state::kRunning));
  const pid_t pid = launchedPid(0);
  {
    std::lock_guard lock(cfg_->RegistryMutex());
    h->ShouldRestart();  // edited since: the running process still shows the old menu
  }
  const Seen before = seen(h);

  manager->Start();
  const Seen after = seen(h);
  EXPECT_EQ(after.state, state::kRunning);
  EXPECT_EQ(after.hid, before.hid);
  EXPECT_TRUE(after.restartRequired);
  EXPECT_FALSE(gone(pid));
  EXPECT_EQ(ourChildren(), std::vector<pid_t>{pid});
}

TEST_F(ProcessManagerTest, AMissingTrayProgramEndsTheRunStopped) {
  std::filesystem::remove(program());
  auto h = host(5);
  auto manager = gated(h, Gate::Where::BeforeLaunch);
  gate_->close();
  manager->Start();
  ASSERT_TRUE(gate_->reached(1));
  EXPECT_EQ(seen(h).state, state::kStarting);
  EXPECT_TRUE(isKey(seen(h).hid));
  gate_->open();
  ASSERT_TRUE(ends(h));
  EXPECT_TRUE(gate_->pids().empty());
}

TEST_F(ProcessManagerTest, AProcessEndedFromOutsideIsNotRestarted) {
  auto h = host(5);
  managerOf(h)->Start();
  ASSERT_TRUE(reachesState(h, state::kRunning));
  const pid_t pid = launchedPid(0);
  ASSERT_EQ(::kill(pid, SIGKILL), 0);
  ASSERT_TRUE(ends(h));
  EXPECT_TRUE(gone(pid));
  EXPECT_TRUE(ourChildren().empty());
  EXPECT_EQ(launches().size(), 1u);
}

TEST_F(ProcessManagerTest, AStopWhileTheLaunchIsUnderWayStillKillsTheProcess) {
  for (const auto where : {Gate::Where::BeforeLaunch, Gate::Where::AfterLaunch}) {
    gate_ = std::make_shared<Gate>();
    auto h = host(5);
    auto manager = gated(h, where);
    gate_->close();
    manager->Start();
    ASSERT_TRUE(gate_->reached(1));
    manager->Stop();  // returns although the launch is held
    gate_->open();
    ASSERT_TRUE(ends(h));
    ASSERT_EQ(gate_->pids().size(), 1u);
    EXPECT_TRUE(gone(gate_->pids()[0]));
    EXPECT_TRUE(ourChildren().empty());
  }
}

TEST_F(ProcessManagerTest, StopRightAfterStartLeavesNoProcess) {
  auto h = host(5);
  auto manager = managerOf(h);
  for (int round = 0; round < 30; ++round) {
    manager->Start();
    manager->Stop();
    ASSERT_TRUE(ends(h)) << round;
    ASSERT_TRUE(ourChildren().empty()) << round;
  }
}

TEST_F(ProcessManagerTest, AnEditMovesTheManagerToTheNewRecord) {
  auto old = host(5);
  auto manager = gated(old, Gate::Where::BeforeLaunch);
  gate_->close();
  manager->Start();
  ASSERT_TRUE(gate_->reached(1));
  std::shared_ptr<Host> edited;
  {
    std::lock_guard lock(cfg_->RegistryMutex());
    Host copy = *old;
    copy.Name = "Edited";
    copy.Process = nullptr;  // the registry's record decides the manager
    edited = cfg_->Registry.Update(copy);
    EXPECT_EQ(edited->Process, manager);
  }
  const std::string key = seen(old).hid;
  gate_->open();
  ASSERT_TRUE(reachesState(edited, state::kRunning));
  manager->Stop();
  ASSERT_TRUE(ends(edited));
  // The replaced record got none of it.
  const Seen left = seen(old);
  EXPECT_EQ(left.state, state::kStarting);
  EXPECT_EQ(left.hid, key);
}

TEST_F(ProcessManagerTest, StoppingAfterTheHostWasDeletedIsSafe) {
  auto h = host(5);
  auto manager = managerOf(h);
  manager->Start();
  ASSERT_TRUE(reachesState(h, state::kRunning));
  const pid_t pid = launchedPid(0);
  {
    std::lock_guard lock(cfg_->RegistryMutex());
    ASSERT_TRUE(cfg_->Registry.Delete(5));
  }
  h.reset();
  extra_.push_back(manager);

  manager->Stop();
  EXPECT_TRUE(eventually([&] { return gone(pid); }));
  // With no host left there is nothing to run.
  manager->Restart();
  manager->Start();
  EXPECT_TRUE(eventually([] { return ourChildren().empty(); }));
  EXPECT_EQ(launches().size(), 1u);
}

TEST_F(ProcessManagerTest, OrdersFromManyTasksNeverHangOrLeaveAProcessBehind) {
  auto h = host(5);
  auto manager = managerOf(h);
  constexpr int kTasks = 4;
  std::atomic<int> finished = 0;
  std::vector<std::thread> tasks;
  for (int t = 0; t < kTasks; ++t) {
    tasks.emplace_back([&, t] {
      for (int i = 0; i < 25; ++i) {
        switch ((i * 7 + t) % 3) {
          case 0: manager->Start(); break;
          case 1: manager->Stop(); break;
          default: manager->Restart(); break;
        }
      }
      ++finished;
    });
  }
  const bool done = eventually([&] { return finished == kTasks; }, std::chrono::seconds(60));
  if (!done) std::abort();  // a hung order; the threads cannot be joined
  for (auto& task : tasks) task.join();
  manager->Stop();
  ASSERT_TRUE(ends(h));
  EXPECT_TRUE(ourChildren().empty());
}

}  // namespace
}  // namespace orvane
