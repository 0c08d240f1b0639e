/*
 * Drives a Supervisor over real child processes and checks the states, keys and arguments of its
 * runs, and that no process is left behind. A run is watched from three sides: the host's record
 * in the registry, the log of launches, and the list of this process's children. Runs move on in
 * the background, so the tests poll with eventually where a change may still be on its way. Where
 * an order must arrive in the middle of a launch, a Gate holds that launch, and it has to be
 * opened again before the supervisor can finish.
 */
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <optional>
#include <set>
#include <thread>

#include "common/randstring.h"
#include "orvane/config/cfg.h"
#include "orvane/supervision/supervisor.h"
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
  // BeforeLaunch holds while no process exists yet; AfterLaunch holds while the process already
  // runs but the supervisor has not been handed it.
  enum class Where { BeforeLaunch, AfterLaunch };

  void close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
  }
  void open() {
    std::lock_guard lock(mutex_);
    closed_ = false;
    // Threads in reached() and in pass() wait on the same condition variable, so all must be
    // woken; a single wake-up could go to the wrong one.
    changed_.notify_all();
  }
  // Until `n` launches have reached the gate.
  bool reached(int n) {
    std::unique_lock lock(mutex_);
    // The count only grows, and launches through an open gate count too. After ten seconds this
    // returns false, so a launch that never comes fails the test instead of hanging it.
    return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return reachedCount_ >= n; });
  }
  std::vector<pid_t> pids() {
    std::lock_guard lock(mutex_);
    return pids_;
  }

  Result<std::unique_ptr<platform::Process>> launch(Where where, const platform::LaunchOptions& options) {
    // A placeholder, since a Result needs a value or an error; one of the two branches below
    // replaces it.
    Result<std::unique_ptr<platform::Process>> launched = Error{"held"};
    if (where == Where::AfterLaunch) launched = platform::Launch(options);
    pass();
    if (where == Where::BeforeLaunch) launched = platform::Launch(options);
    // Recorded only after the gate has let the launch through, so pids() stays empty during a hold
    // even if the process exists. A launch that failed records nothing.
    if (launched) record(static_cast<pid_t>((*launched)->Id()));
    return launched;
  }

 private:
  void pass() {
    std::unique_lock lock(mutex_);
    // Counted before the wait, so that reached() can report a launch that is still held.
    ++reachedCount_;
    changed_.notify_all();
    changed_.wait(lock, [&] { return !closed_; });
  }
  void record(pid_t pid) {
    std::lock_guard lock(mutex_);
    pids_.push_back(pid);
  }

  // Guards closed_, reachedCount_ and pids_, which the test and the launching threads share.
  std::mutex mutex_;
  std::condition_variable changed_;
  bool closed_ = false;
  int reachedCount_ = 0;
  std::vector<pid_t> pids_;
};

// A loaded default configuration whose program folder holds the fake tray program as
// "menulet", and its supervisor; host 5 is the default host.
class ProcessManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The link gives the fake program the name "menulet" in a folder of this test's own, so a test
    // can remove it without touching the real file.
    std::filesystem::create_symlink(FAKE_MENULET, program());
    ::setenv("FAKE_MENULET_LOG", log().c_str(), 1);
    const std::string programDir = programDir_.str() + "/";
    cfg_ = std::make_unique<Base>(shortdir::AppDataDir(home_.str()), programDir);
    auto loaded = cfg_->Load();
    // A fatal failure here skips the test body but not TearDown, which still works: supervisor_ is
    // then null, and gate_ was made with the fixture.
    ASSERT_TRUE(loaded) << loaded.error();
    // The same port is written out in expectedArgv, so the two must change together.
    cfg_->SetLocalPort(28117);
    supervisor_ = std::make_unique<Supervisor>(
        *cfg_, programDir,
        [this](const platform::LaunchOptions& options) -> Result<std::unique_ptr<platform::Process>> {
          // Read anew at each launch, so a test can let a first run straight through and gate the
          // next one.
          if (!gateAt_) return platform::Launch(options);
          return gate_->launch(*gateAt_, options);
        });
  }

  void TearDown() override {
    // Must come before the reset: a launch still held at the gate would wait for ever.
    gate_->open();
    supervisor_.reset();  // ends every run
    EXPECT_TRUE(eventually([] { return ourChildren().empty(); })) << "a tray process outlived its supervisor";
  }

  std::filesystem::path program() const { return programDir_.path() / "menulet"; }
  std::filesystem::path log() const { return programDir_.path() / "launches.log"; }
  std::vector<testing::Launch> launches() const { return testing::readLaunches(log()); }

  // The shared pointer keeps the record readable after an edit has replaced it or a deletion has
  // removed it, and several tests compare such an old record.
  std::shared_ptr<Host> host(std::int64_t id) {
    std::lock_guard lock(cfg_->RegistryMutex());
    return cfg_->Registry.GetHost(id);
  }
  // From now on launches pass the gate.
  void gateLaunches(Gate::Where where) { gateAt_ = where; }

  struct Seen {
    std::int64_t state;
    std::string hid;
    bool restartRequired;
  };
  // Copies the three fields under one lock, so state and key belong to the same moment.
  Seen seen(const std::shared_ptr<Host>& h) {
    std::lock_guard lock(cfg_->RegistryMutex());
    return {h->State, h->Description.HID, h->RestartRequired};
  }
  // Polling can step over a state that lasts only briefly, so tests that must see kStarting hold
  // the launch with the gate.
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
  // Host 5 and a second host (6), both started; their process ids.
  std::pair<pid_t, pid_t> startTwoHosts() {
    {
      // The inner block releases the registry before the Start calls. The new host gets id 6, the
      // next one free in the default configuration.
      std::lock_guard lock(cfg_->RegistryMutex());
      Host fresh;
      fresh.Description.ID = cfg_->NewID();
      cfg_->Registry.Update(fresh);
    }
    supervisor_->Start(5);
    supervisor_->Start(6);
    // The pids come in the order of the log, which need not be the order of the hosts, so callers
    // use them only as a pair.
    return {launchedPid(0), launchedPid(1)};
  }

  // The pid of the n-th launch, once the process has logged it.
  pid_t launchedPid(std::size_t n) {
    std::vector<testing::Launch> all;
    // The list is assigned inside the condition, so the pid comes from the very reading that was
    // long enough. On a timeout the result is 0. Some tests ignore it and call this just to wait
    // for the log entry.
    if (!eventually([&] { return (all = launches()).size() > n; })) return 0;
    return all[n].pid;
  }
  std::vector<std::string> expectedArgv(std::int64_t id) const {
    return {program().string(), ":28117", std::to_string(id)};
  }

  testing::TempDir home_;
  testing::TempDir programDir_;
  std::unique_ptr<Base> cfg_;
  // Declared after cfg_, which it works on, so that it is destroyed first. The gate is declared
  // later and would go before it, but TearDown has already ended the supervisor by then.
  std::unique_ptr<Supervisor> supervisor_;
  std::shared_ptr<Gate> gate_ = std::make_shared<Gate>();
  std::optional<Gate::Where> gateAt_;  // launches straight through while empty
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
    // Set by hand so that the test can see Start clear it.
    h->RestartRequired = true;
  }
  gateLaunches(Gate::Where::BeforeLaunch);
  // Closed before Start, or the launch could slip through and kStarting might never be seen.
  gate_->close();
  supervisor_->Start(5);
  ASSERT_TRUE(gate_->reached(1));
  const Seen starting = seen(h);
  EXPECT_EQ(starting.state, state::kStarting);
  EXPECT_FALSE(starting.restartRequired);
  EXPECT_TRUE(isKey(starting.hid)) << starting.hid;

  gate_->open();
  ASSERT_TRUE(reachesState(h, state::kRunning));
  // The key is made when the run begins and stays the same once the process is running.
  EXPECT_EQ(seen(h).hid, starting.hid);
  const pid_t pid = launchedPid(0);
  ASSERT_EQ(launches().size(), 1u);
  EXPECT_EQ(launches()[0].argv, expectedArgv(5));
  EXPECT_EQ(gate_->pids(), std::vector<pid_t>{pid});
  EXPECT_FALSE(gone(pid));
}

TEST_F(ProcessManagerTest, AHostAddedLaterRunsOnItsOwn) {
  std::shared_ptr<Host> added;
  {
    std::lock_guard lock(cfg_->RegistryMutex());
    Host fresh;
    fresh.Description.ID = cfg_->NewID();
    fresh.Description.Name = "Added";
    added = cfg_->Registry.Update(fresh);
  }
  supervisor_->Start(6);
  ASSERT_TRUE(reachesState(added, state::kRunning));
  // The state can read running before the process has written its log entry, so wait for the entry
  // before reading it.
  launchedPid(0);
  EXPECT_EQ(launches().at(0).argv, expectedArgv(6));
  const Seen other = seen(host(5));
  EXPECT_EQ(other.state, state::kStopped);
  EXPECT_EQ(other.hid, "");
}

TEST_F(ProcessManagerTest, AHostTheRegistryDoesNotHoldGetsNoRun) {
  // The default configuration has no host 6, so all four orders must pass without effect.
  supervisor_->Start(6);
  supervisor_->Restart(6);
  supervisor_->Stop(6);
  supervisor_->Forget(6);
  EXPECT_TRUE(ourChildren().empty());
  EXPECT_TRUE(launches().empty());
}

TEST_F(ProcessManagerTest, ASupervisorThatGoesEndsEveryRun) {
  const auto [first, second] = startTwoHosts();
  supervisor_.reset();
  EXPECT_TRUE(eventually([&] { return gone(first) && gone(second); }));
}

TEST_F(ProcessManagerTest, EndAllCollectsEveryProcessBeforeItReturnsAndBeginsNoRunAfterwards) {
  const auto [first, second] = startTwoHosts();
  EXPECT_TRUE(supervisor_->EndAll(std::chrono::seconds(1)));
  // No polling here: EndAll returned true, so both processes must already have been collected.
  EXPECT_TRUE(gone(first));
  EXPECT_TRUE(gone(second));
  supervisor_->Start(5);
  supervisor_->Restart(6);
  // That nothing happens cannot be polled for, so a wrongly begun run gets 200 ms to show itself.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_TRUE(ourChildren().empty());
  EXPECT_EQ(launches().size(), 2u);
}

TEST_F(ProcessManagerTest, EndAllGivesUpOnAHeldLaunchWhichIsStillKilledOnceLaunched) {
  gateLaunches(Gate::Where::AfterLaunch);
  gate_->close();
  supervisor_->Start(5);
  ASSERT_TRUE(gate_->reached(1));
  // The held launch outlasts the 100 ms, so EndAll gives up and returns false. The process already
  // exists, and it must still be killed when the gate hands it over.
  EXPECT_FALSE(supervisor_->EndAll(std::chrono::milliseconds(100)));
  gate_->open();
  ASSERT_TRUE(eventually([&] { return gate_->pids().size() == 1; }));
  EXPECT_TRUE(eventually([&] { return gone(gate_->pids()[0]); }));
  EXPECT_TRUE(ourChildren().empty());
}

TEST_F(ProcessManagerTest, StopKillsTheProcessAndEmptiesTheKeyAndLeavesNoOrderBehind) {
  auto h = host(5);
  supervisor_->Start(5);
  ASSERT_TRUE(reachesState(h, state::kRunning));
  const pid_t first = launchedPid(0);

  supervisor_->Stop(5);
  ASSERT_TRUE(ends(h));
  // Checked without polling, because the state may read stopped only once the process is gone.
  EXPECT_TRUE(gone(first));
  EXPECT_TRUE(ourChildren().empty());

  // Stops without a run do nothing, now or to the next run.
  supervisor_->Stop(5);
  supervisor_->Stop(5);
  supervisor_->Start(5);
  ASSERT_TRUE(reachesState(h, state::kRunning));
  const pid_t second = launchedPid(1);
  EXPECT_EQ(seen(h).state, state::kRunning);
  EXPECT_FALSE(gone(second));
}

TEST_F(ProcessManagerTest, RestartAnswersAfterTheOldProcessIsGoneAndReadsStartingThroughout) {
  auto h = host(5);
  // The gate is set but still open, so the first launch passes through and has its pid recorded.
  gateLaunches(Gate::Where::BeforeLaunch);
  supervisor_->Start(5);
  ASSERT_TRUE(reachesState(h, state::kRunning));
  const Seen before = seen(h);
  const pid_t old = launchedPid(0);
  EXPECT_EQ(gate_->pids(), std::vector<pid_t>{old});
  {
    std::lock_guard lock(cfg_->RegistryMutex());
    h->RestartRequired = true;
  }

  gate_->close();  // the new run's launch waits, so "starting" can be seen for certain
  std::atomic<bool> restarting = true;
  std::set<std::int64_t> statesSeen;
  // Samples the state all through Restart. The set belongs to this thread until the join, and only
  // after that may the test read it.
  std::thread sampler([&] {
    while (restarting) statesSeen.insert(seen(h).state);
  });
  // Returns while the new launch is still held: it waits for the old process to end, not for the
  // new one to begin.
  supervisor_->Restart(5);
  restarting = false;
  sampler.join();

  EXPECT_TRUE(gone(old));
  const Seen during = seen(h);
  EXPECT_EQ(during.state, state::kStarting);
  EXPECT_FALSE(during.restartRequired);
  EXPECT_TRUE(isKey(during.hid));
  // Each run gets a key of its own, so the new run's key must differ from the old one.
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
  supervisor_->Restart(5);
  ASSERT_TRUE(reachesState(h, state::kRunning));
  launchedPid(0);
  EXPECT_EQ(launches().size(), 1u);
  EXPECT_TRUE(isKey(seen(h).hid));
}

TEST_F(ProcessManagerTest, StartWhileRunningLeavesTheRunAlone) {
  auto h = host(5);
  supervisor_->Start(5);
  ASSERT_TRUE(reachesState(h, state::kRunning));
  const pid_t pid = launchedPid(0);
  {
    std::lock_guard lock(cfg_->RegistryMutex());
    h->RestartRequired = true;  // edited since: the running process still shows the old menu
  }
  const Seen before = seen(h);

  supervisor_->Start(5);
  const Seen after = seen(h);
  EXPECT_EQ(after.state, state::kRunning);
  EXPECT_EQ(after.hid, before.hid);
  // A Start that finds a run leaves the mark standing, unlike one that begins a run and clears it.
  EXPECT_TRUE(after.restartRequired);
  EXPECT_FALSE(gone(pid));
  EXPECT_EQ(ourChildren(), std::vector<pid_t>{pid});
}

TEST_F(ProcessManagerTest, AMissingTrayProgramEndsTheRunStopped) {
  // Removes only the link in this test's folder, so the launch finds no program to run.
  std::filesystem::remove(program());
  auto h = host(5);
  gateLaunches(Gate::Where::BeforeLaunch);
  gate_->close();
  supervisor_->Start(5);
  ASSERT_TRUE(gate_->reached(1));
  EXPECT_EQ(seen(h).state, state::kStarting);
  EXPECT_TRUE(isKey(seen(h).hid));
  gate_->open();
  ASSERT_TRUE(ends(h));
  // Shows that the launch itself failed: a process that had started would have been recorded.
  EXPECT_TRUE(gate_->pids().empty());
}

TEST_F(ProcessManagerTest, AProcessEndedFromOutsideIsNotRestarted) {
  auto h = host(5);
  supervisor_->Start(5);
  ASSERT_TRUE(reachesState(h, state::kRunning));
  const pid_t pid = launchedPid(0);
  // A kill the supervisor did not order. The run must end as stopped, with the one launch staying
  // the only one.
  ASSERT_EQ(::kill(pid, SIGKILL), 0);
  ASSERT_TRUE(ends(h));
  EXPECT_TRUE(gone(pid));
  EXPECT_TRUE(ourChildren().empty());
  EXPECT_EQ(launches().size(), 1u);
}

TEST_F(ProcessManagerTest, AStopWhileTheLaunchIsUnderWayStillKillsTheProcess) {
  for (const auto where : {Gate::Where::BeforeLaunch, Gate::Where::AfterLaunch}) {
    // A fresh gate starts its count and pids from zero, so reached(1) and the single pid hold in
    // the second round too. The swap is made only after ends(h) has seen the earlier run over.
    gate_ = std::make_shared<Gate>();
    auto h = host(5);
    gateLaunches(where);
    gate_->close();
    supervisor_->Start(5);
    ASSERT_TRUE(gate_->reached(1));
    supervisor_->Stop(5);  // returns although the launch is held
    gate_->open();
    ASSERT_TRUE(ends(h));
    ASSERT_EQ(gate_->pids().size(), 1u);
    EXPECT_TRUE(gone(gate_->pids()[0]));
    EXPECT_TRUE(ourChildren().empty());
  }
}

TEST_F(ProcessManagerTest, StopRightAfterStartLeavesNoProcess) {
  auto h = host(5);
  // Without a gate, Stop falls at a different point of the launch each time, so many rounds are
  // needed to meet the awkward ones.
  for (int round = 0; round < 30; ++round) {
    supervisor_->Start(5);
    supervisor_->Stop(5);
    ASSERT_TRUE(ends(h)) << round;
    ASSERT_TRUE(ourChildren().empty()) << round;
  }
}

TEST_F(ProcessManagerTest, AnEditTakesTheRunsWritesToTheNewRecord) {
  auto old = host(5);
  gateLaunches(Gate::Where::BeforeLaunch);
  gate_->close();
  supervisor_->Start(5);
  ASSERT_TRUE(gate_->reached(1));
  std::shared_ptr<Host> edited;
  {
    std::lock_guard lock(cfg_->RegistryMutex());
    // Copied while the run is starting, so the new record takes over its state and key. From
    // Update on, the run must write to this record, found under the same id.
    Host copy = *old;
    copy.Description.Name = "Edited";
    edited = cfg_->Registry.Update(copy);
  }
  const std::string key = seen(old).hid;
  gate_->open();
  ASSERT_TRUE(reachesState(edited, state::kRunning));
  supervisor_->Stop(5);
  ASSERT_TRUE(ends(edited));
  // The replaced record got none of it.
  const Seen left = seen(old);
  // The old record stays frozen as it was at the edit, although the run has since been running and
  // stopped.
  EXPECT_EQ(left.state, state::kStarting);
  EXPECT_EQ(left.hid, key);
}

// As the deletion route does it: out of the registry first, then forgotten.
TEST_F(ProcessManagerTest, ADeletedHostsProcessEndsAndNoneBeginsAgain) {
  auto h = host(5);
  supervisor_->Start(5);
  ASSERT_TRUE(reachesState(h, state::kRunning));
  const Seen running = seen(h);
  const pid_t pid = launchedPid(0);
  {
    std::lock_guard lock(cfg_->RegistryMutex());
    ASSERT_TRUE(cfg_->Registry.Delete(5));
  }
  supervisor_->Forget(5);
  EXPECT_TRUE(eventually([&] { return gone(pid); }));
  // With no host left there is nothing to run.
  supervisor_->Restart(5);
  supervisor_->Start(5);
  EXPECT_TRUE(eventually([] { return ourChildren().empty(); }));
  EXPECT_EQ(launches().size(), 1u);
  // The deleted record got nothing of the run's end.
  EXPECT_EQ(seen(h).state, running.state);
  EXPECT_EQ(seen(h).hid, running.hid);
}

// A run that a restart began while the host was being deleted, still held in its launch.
TEST_F(ProcessManagerTest, ARunBegunJustBeforeTheDeletionIsKilledOnceLaunched) {
  auto h = host(5);
  supervisor_->Start(5);
  ASSERT_TRUE(reachesState(h, state::kRunning));
  const pid_t old = launchedPid(0);
  // Set only after the first run is up, so that run is not counted and reached(1) means the launch
  // begun by Restart.
  gateLaunches(Gate::Where::BeforeLaunch);
  gate_->close();
  supervisor_->Restart(5);
  ASSERT_TRUE(gate_->reached(1));
  EXPECT_TRUE(gone(old));
  {
    std::lock_guard lock(cfg_->RegistryMutex());
    ASSERT_TRUE(cfg_->Registry.Delete(5));
  }
  supervisor_->Forget(5);
  gate_->open();
  ASSERT_TRUE(eventually([&] { return gate_->pids().size() == 1; }));
  EXPECT_TRUE(eventually([&] { return gone(gate_->pids()[0]); }));
  EXPECT_TRUE(eventually([] { return ourChildren().empty(); }));
}

TEST_F(ProcessManagerTest, OrdersFromManyTasksNeverHangOrLeaveAProcessBehind) {
  auto h = host(5);
  constexpr int kTasks = 4;
  std::atomic<int> finished = 0;
  std::vector<std::thread> tasks;
  for (int t = 0; t < kTasks; ++t) {
    tasks.emplace_back([&, t] {
      for (int i = 0; i < 25; ++i) {
        // Since 7 leaves 1 when divided by 3, this steps through Start, Stop and Restart in turn,
        // shifted by the task's number: task 0 begins with Start, task 1 with Stop, task 2 with
        // Restart. The four tasks give 100 overlapping orders.
        switch ((i * 7 + t) % 3) {
          case 0: supervisor_->Start(5); break;
          case 1: supervisor_->Stop(5); break;
          default: supervisor_->Restart(5); break;
        }
      }
      ++finished;
    });
  }
  const bool done = eventually([&] { return finished == kTasks; }, std::chrono::seconds(60));
  if (!done) std::abort();  // a hung order; the threads cannot be joined
  for (auto& task : tasks) task.join();
  // The last order of the tasks may have been a Start or Restart, so one more Stop is needed to
  // reach a known end.
  supervisor_->Stop(5);
  ASSERT_TRUE(ends(h));
  EXPECT_TRUE(ourChildren().empty());
}

}  // namespace
}  // namespace orvane
