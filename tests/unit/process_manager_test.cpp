/*
 * Drives a real Supervisor with real child processes of a fake tray program and checks what its
 * orders leave behind in the host records and among the test's children. An order goes to the
 * supervisor, the launch callback adds the test's arguments and may pass through a Gate, the fake
 * program logs its pid and argv to a file, and the run writes state, key and history into the host
 * record. The tests read those records under the registry mutex and mostly poll, because launches
 * and ends happen on other threads.
 */
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <map>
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
  // BeforeLaunch holds a run that has no process yet; AfterLaunch holds one whose process exists
  // but whose handle the supervisor has not received.
  enum class Where { BeforeLaunch, AfterLaunch };

  // Affects launches that arrive from now on; one already past the gate is not called back.
  void close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
  }
  // Wakes whatever is held in pass; later launches go straight through until the next close.
  void open() {
    std::lock_guard lock(mutex_);
    closed_ = false;
    changed_.notify_all();
  }
  // Until `n` launches have reached the gate.
  bool reached(int n) {
    // The count never goes down and includes launches that found the gate open, so `n` counts from
    // the creation of the gate, not from the last close. False after ten seconds.
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return reachedCount_ >= n; });
  }
  // A pid shows up here once its launch has passed the gate, so the list stays empty while an
  // AfterLaunch launch is held, although its process already exists.
  std::vector<pid_t> pids() {
    std::lock_guard lock(mutex_);
    return pids_;
  }

  Result<std::unique_ptr<platform::Process>> launch(Where where, const platform::LaunchOptions& options) {
    // Both values of `where` replace this placeholder, so the error "held" never reaches the
    // supervisor.
    Result<std::unique_ptr<platform::Process>> launched = Error{"held"};
    if (where == Where::AfterLaunch) launched = platform::Launch(options);
    // No lock is held around the launch itself, so the test can call reached, open or pids while a
    // launch is slow or held.
    pass();
    if (where == Where::BeforeLaunch) launched = platform::Launch(options);
    if (launched) record(static_cast<pid_t>((*launched)->Id()));
    return launched;
  }

 private:
  void pass() {
    std::unique_lock lock(mutex_);
    // Counted before the wait, so that reached can report a launch that is still held. The wait
    // has no timeout: it lasts until someone calls open.
    ++reachedCount_;
    changed_.notify_all();
    changed_.wait(lock, [&] { return !closed_; });
  }
  void record(pid_t pid) {
    std::lock_guard lock(mutex_);
    pids_.push_back(pid);
  }

  // Guards all the fields below; changed_ announces both a new arrival and an opening.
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
    // The link makes program() both the file that gets launched and the argv[0] that expectedArgv
    // demands. A test that removes it makes launches fail.
    std::filesystem::create_symlink(FAKE_MENULET, program());
    ::setenv("FAKE_MENULET_LOG", log().c_str(), 1);
    const std::string programDir = programDir_.str() + "/";
    cfg_ = std::make_unique<Base>(shortdir::AppDataDir(home_.str()), programDir);
    auto loaded = cfg_->Load();
    ASSERT_TRUE(loaded) << loaded.error();
    // The same port appears as ":28117" in expectedArgv; the two must change together.
    cfg_->SetLocalPort(28117);
    superviseWith(BackOff{});
  }

  // A supervisor of its own, with these back-off waits, in place of the one before.
  void superviseWith(BackOff backOff) {
    // Ends the old supervisor before the new one is built, so that two never act on the same
    // registry. Assignment alone would build the new one first.
    supervisor_.reset();
    supervisor_ = std::make_unique<Supervisor>(
        *cfg_, programDir_.str() + "/",
        [this](platform::LaunchOptions options) -> Result<std::unique_ptr<platform::Process>> {
          // trayArgs_ and gateAt_ are read at launch time, so a change reaches later launches of
          // the current supervisor. No lock guards them: change them only while no launch is under
          // way.
          options.args.insert(options.args.end(), trayArgs_.begin(), trayArgs_.end());
          if (!gateAt_) return platform::Launch(options);
          return gate_->launch(*gateAt_, options);
        },
        backOff);
  }

  void TearDown() override {
    // Comes first because pass waits without a timeout: ending a supervisor whose launch is still
    // held could wait for a launch that cannot finish.
    gate_->open();
    supervisor_.reset();  // ends every run
    EXPECT_TRUE(eventually([] { return ourChildren().empty(); })) << "a tray process outlived its supervisor";
  }

  std::filesystem::path program() const { return programDir_.path() / "menulet"; }
  std::filesystem::path log() const { return programDir_.path() / "launches.log"; }
  std::vector<testing::Launch> launches() const { return testing::readLaunches(log()); }

  // The lock covers the lookup only; reading the record's fields needs it again. The shared
  // pointer keeps a record alive after the registry has replaced or deleted it, which the edit and
  // deletion tests rely on.
  std::shared_ptr<Host> host(std::int64_t id) {
    std::lock_guard lock(cfg_->RegistryMutex());
    return cfg_->Registry.GetHost(id);
  }
  // From now on launches pass the gate.
  void gateLaunches(Gate::Where where) { gateAt_ = where; }

  // Copied under one lock, so state and key belong to the same moment.
  struct Seen {
    std::int64_t state;
    std::string hid;
    bool restartRequired;
  };
  Seen seen(const std::shared_ptr<Host>& h) {
    std::lock_guard lock(cfg_->RegistryMutex());
    return {h->State, h->Description.HID, h->RestartRequired};
  }
  RunHistory runs(const std::shared_ptr<Host>& h) {
    std::lock_guard lock(cfg_->RegistryMutex());
    return h->Runs;
  }
  // In a back-off wait: stopped, no key, a restart due.
  bool waitsToRestart(const std::shared_ptr<Host>& h) {
    // The lock is taken anew on each try, so the run can write into the record between two tries.
    return eventually([&] {
      std::lock_guard lock(cfg_->RegistryMutex());
      return h->State == state::kStopped && h->Description.HID.empty() && h->Runs.RestartAt != 0;
    });
  }
  // The run has ended after an end nobody asked for, with no restart to come.
  bool endsForGood(const std::shared_ptr<Host>& h) {
    // LastEnd must be set, so a host whose Runs were just cleared does not pass. Unlike ends, this
    // does not pass during a back-off wait either.
    return eventually([&] {
      std::lock_guard lock(cfg_->RegistryMutex());
      return h->State == state::kStopped && h->Description.HID.empty() && h->Runs.LastEnd && h->Runs.RestartAt == 0;
    });
  }
  bool reachesState(const std::shared_ptr<Host>& h, std::int64_t state) {
    return eventually([&] { return seen(h).state == state; });
  }
  // Stopped for good: state 0 and the key gone.
  bool ends(const std::shared_ptr<Host>& h) {
    // Runs is not looked at, so this also holds during a back-off wait and for a host that never
    // ran.
    return eventually([&] {
      const Seen now = seen(h);
      return now.state == state::kStopped && now.hid.empty();
    });
  }
  // Host 5 and a second host (6), both started; their process ids.
  std::pair<pid_t, pid_t> startTwoHosts() {
    {
      // NewID gives 6 on the default configuration, the id started below. The block releases the
      // mutex before the orders are given, since the runs need it to write into their records.
      std::lock_guard lock(cfg_->RegistryMutex());
      Host fresh;
      fresh.Description.ID = cfg_->NewID();
      cfg_->Registry.Update(fresh);
    }
    supervisor_->Start(5);
    supervisor_->Start(6);
    // The pids come in log order, which need not be host order; the callers treat both alike.
    return {launchedPid(0), launchedPid(1)};
  }

  // The pid of the n-th launch, once the process has logged it.
  pid_t launchedPid(std::size_t n) {
    // `n` counts from 0 since the log was last removed. The answer is 0 if that launch is not
    // logged in time.
    std::vector<testing::Launch> all;
    if (!eventually([&] { return (all = launches()).size() > n; })) return 0;
    return all[n].pid;
  }
  // For host 5 this is the link's path, ":28117" and "5". trayArgs_ is not part of it; a test that
  // sets those appends them itself.
  std::vector<std::string> expectedArgv(std::int64_t id) const {
    return {program().string(), ":28117", std::to_string(id)};
  }

  testing::TempDir home_;
  testing::TempDir programDir_;
  // Declared ahead of supervisor_ and therefore destroyed after it, as the supervisor is built on
  // *cfg_.
  std::unique_ptr<Base> cfg_;
  std::unique_ptr<Supervisor> supervisor_;
  std::shared_ptr<Gate> gate_ = std::make_shared<Gate>();
  std::optional<Gate::Where> gateAt_;  // launches straight through while empty
  std::vector<std::string> trayArgs_;  // added for the fake tray program; set before a start
};

// The empty key of a stopped host fails the length check.
bool isKey(const std::string& hid) {
  return hid.size() == 4 && std::all_of(hid.begin(), hid.end(), [](char c) {
           return std::string_view(randstring::kAlphabet).find(c) != std::string_view::npos;
         });
}

// With the launch held, "starting" stands still long enough to be read: state and key are written
// before a process exists, and the same key must still be there once it runs.
TEST_F(ProcessManagerTest, StartReadsStartingThenRunningAndPassesPortAndHostId) {
  auto h = host(5);
  {
    std::lock_guard lock(cfg_->RegistryMutex());
    h->RestartRequired = true;
  }
  gateLaunches(Gate::Where::BeforeLaunch);
  gate_->close();
  supervisor_->Start(5);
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
  // The process that logged itself is the one the gate launched, with no second one beside it.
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
  // Called for its wait alone: the state can read running before the process has written its log
  // line.
  launchedPid(0);
  EXPECT_EQ(launches().at(0).argv, expectedArgv(6));
  const Seen other = seen(host(5));
  EXPECT_EQ(other.state, state::kStopped);
  EXPECT_EQ(other.hid, "");
}

// Id 6 is still free in the default configuration, so each of these orders must return without
// effect.
TEST_F(ProcessManagerTest, AHostTheRegistryDoesNotHoldGetsNoRun) {
  supervisor_->Start(6);
  supervisor_->Restart(6);
  supervisor_->Stop(6);
  supervisor_->Forget(6);
  EXPECT_TRUE(ourChildren().empty());
  EXPECT_TRUE(launches().empty());
}

TEST_F(ProcessManagerTest, ASupervisorThatGoesEndsEveryRun) {
  const auto [first, second] = startTwoHosts();
  // Destruction alone, with no Stop or EndAll before it, has to end both runs.
  supervisor_.reset();
  EXPECT_TRUE(eventually([&] { return gone(first) && gone(second); }));
}

TEST_F(ProcessManagerTest, EndAllCollectsEveryProcessBeforeItReturnsAndBeginsNoRunAfterwards) {
  const auto [first, second] = startTwoHosts();
  EXPECT_TRUE(supervisor_->EndAll(std::chrono::seconds(1)));
  // Not polled: when EndAll answers true, both processes must already have been collected.
  EXPECT_TRUE(gone(first));
  EXPECT_TRUE(gone(second));
  supervisor_->Start(5);
  supervisor_->Restart(6);
  // Gives a wrongly begun run time to show itself; without the pause the checks could pass before
  // its launch.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_TRUE(ourChildren().empty());
  EXPECT_EQ(launches().size(), 2u);
}

TEST_F(ProcessManagerTest, EndAllGivesUpOnAHeldLaunchWhichIsStillKilledOnceLaunched) {
  // The process exists, but the supervisor has no handle to kill it with, so EndAll cannot finish
  // within its 100 ms and answers false.
  gateLaunches(Gate::Where::AfterLaunch);
  gate_->close();
  supervisor_->Start(5);
  ASSERT_TRUE(gate_->reached(1));
  EXPECT_FALSE(supervisor_->EndAll(std::chrono::milliseconds(100)));
  gate_->open();
  // The gate records the pid only after it opens, so the pid has to be awaited before asking
  // whether its process is gone.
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
  // Not polled: the key may be emptied only after the process has been collected.
  EXPECT_TRUE(gone(first));
  EXPECT_TRUE(ourChildren().empty());

  // Stops without a run do nothing, now or to the next run.
  supervisor_->Stop(5);
  supervisor_->Stop(5);
  // A stop kept for later would kill this run.
  supervisor_->Start(5);
  ASSERT_TRUE(reachesState(h, state::kRunning));
  const pid_t second = launchedPid(1);
  EXPECT_EQ(seen(h).state, state::kRunning);
  EXPECT_FALSE(gone(second));
}

TEST_F(ProcessManagerTest, RestartAnswersAfterTheOldProcessIsGoneAndReadsStartingThroughout) {
  auto h = host(5);
  // The gate is still open here, so the first launch is recorded but not held.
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
  // Touched by the sampler alone until the join, so it needs no lock.
  std::set<std::int64_t> statesSeen;
  std::thread sampler([&] {
    while (restarting) statesSeen.insert(seen(h).state);
  });
  supervisor_->Restart(5);
  // Must come before the join, since the sampler loops until the flag falls.
  restarting = false;
  sampler.join();

  // Not polled: Restart may return while the new launch is still held, but not while the old
  // process lives.
  EXPECT_TRUE(gone(old));
  const Seen during = seen(h);
  EXPECT_EQ(during.state, state::kStarting);
  EXPECT_FALSE(during.restartRequired);
  EXPECT_TRUE(isKey(during.hid));
  EXPECT_NE(during.hid, before.hid);
  // Running and starting may both have been sampled, depending on when the thread looked; a
  // stopped state in between would show readers an end that was not ordered.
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
  // The flag stays because no new process was begun; a restart clears it.
  EXPECT_TRUE(after.restartRequired);
  EXPECT_FALSE(gone(pid));
  EXPECT_EQ(ourChildren(), std::vector<pid_t>{pid});
}

TEST_F(ProcessManagerTest, AMissingTrayProgramEndsTheRunStopped) {
  // Without the link the launch fails, but only after the state has read starting and a key has
  // been given out.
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
  // The gate records successful launches only.
  EXPECT_TRUE(gate_->pids().empty());
}

TEST(RestartDelay, DoublesWhileProcessesEndQuicklyUpToTheLongestAndStartsOverAfterALongRun) {
  using std::chrono::milliseconds;
  const BackOff backOff{.first = milliseconds(1000), .longest = milliseconds(60000), .quickEnd = milliseconds(10000)};
  struct Case {
    milliseconds previous;
    milliseconds ranFor;
    milliseconds expected;
  };
  // A previous wait of 0 gives the first wait whatever the run time. 16000 after a run of 9999
  // doubles to 32000; 32000 would double to 64000 and is cut to 60000. A run of exactly 10000 no
  // longer counts as quick, so 60000 falls back to 1000.
  const std::array cases{
      Case{milliseconds(0), milliseconds(5), milliseconds(1000)},  // launched by request
      Case{milliseconds(0), milliseconds(3600000), milliseconds(1000)},
      Case{milliseconds(1000), milliseconds(0), milliseconds(2000)},
      Case{milliseconds(16000), milliseconds(9999), milliseconds(32000)},
      Case{milliseconds(32000), milliseconds(10), milliseconds(60000)},
      Case{milliseconds(60000), milliseconds(10), milliseconds(60000)},
      Case{milliseconds(60000), milliseconds(10000), milliseconds(1000)},
      Case{milliseconds(4000), milliseconds(3600000), milliseconds(1000)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RestartDelay(backOff, c.previous, c.ranFor), c.expected) << c.previous.count() << " " << c.ranFor.count();
  }
}

TEST_F(ProcessManagerTest, AnEndNobodyAskedForRestartsTheProcessUnlessItExitedWithZero) {
  // With first and longest equal, each restart comes after 10 ms however often the process ends.
  superviseWith({.first = std::chrono::milliseconds(10), .longest = std::chrono::milliseconds(10)});
  struct Case {
    const char* name;
    std::vector<std::string> trayArgs;
    int killWith;  // a signal sent once it runs; 0: none
    bool autoRestart;
    bool pluginGone;
    bool restarted;
    // Empty when a signal ended the process, which keeps that apart from an exit with 0.
    std::optional<std::int64_t> status;
    std::int64_t signal;
    std::string signalName;
  };
  const Case cases[] = {
      {"killed", {}, SIGKILL, true, false, true, std::nullopt, SIGKILL, "SIGKILL"},
      {"terminated", {}, SIGTERM, true, false, true, std::nullopt, SIGTERM, "SIGTERM"},
      {"failed", {"exit:3"}, 0, true, false, true, 3, 0, ""},
      {"ended itself", {"exit:0"}, 0, true, false, false, 0, 0, ""},
      {"automatic restart off", {}, SIGKILL, false, false, false, std::nullopt, SIGKILL, "SIGKILL"},
      {"plugin gone", {}, SIGKILL, true, true, false, std::nullopt, SIGKILL, "SIGKILL"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // With a fresh log, launches()[0] and [1] belong to this case.
    std::filesystem::remove(log());
    trayArgs_ = c.trayArgs;
    cfg_->AutoRestart = c.autoRestart;
    auto h = host(5);
    {
      std::lock_guard lock(cfg_->RegistryMutex());
      // Clears the end and the count left by the previous case; endsForGood could otherwise be
      // satisfied by old data.
      h->Runs = {};
    }
    supervisor_->Start(5);
    const pid_t first = launchedPid(0);
    // Compared only in cases that kill the process; there it lives until the signal, so its key
    // holds still while it is read.
    const std::string firstKey = seen(h).hid;
    if (c.killWith != 0) {
      ASSERT_TRUE(reachesState(h, state::kRunning));
      // Nothing in the loop clears this flag again, and the case that sets it is the last in the
      // table.
      if (c.pluginGone) {
        std::lock_guard lock(cfg_->RegistryMutex());
        h->PluginMissing = true;  // as a scan of the plugin folder finds it
      }
      ASSERT_EQ(::kill(first, c.killWith), 0);
    }
    if (c.restarted) {
      // At least, not exactly: a process told "exit:3" ends again after each restart, so count and
      // log may already have moved on.
      ASSERT_TRUE(eventually([&] { return runs(h).Restarts >= 1 && launches().size() >= 2; }));
      std::vector<std::string> argv = expectedArgv(5);
      argv.insert(argv.end(), c.trayArgs.begin(), c.trayArgs.end());
      EXPECT_EQ(launches()[1].argv, argv);
      EXPECT_NE(launches()[1].pid, first);
      EXPECT_TRUE(gone(first));
    } else {
      ASSERT_TRUE(endsForGood(h));
      EXPECT_EQ(launches().size(), 1u);
      EXPECT_EQ(runs(h).Restarts, 0);
    }
    const RunHistory history = runs(h);
    ASSERT_TRUE(history.LastEnd);
    EXPECT_EQ(history.LastEnd->Status, c.status);
    EXPECT_EQ(history.LastEnd->Signal, c.signal);
    EXPECT_EQ(history.LastEnd->SignalName, c.signalName);
    EXPECT_EQ(history.LastEnd->Error, "");
    EXPECT_GT(history.LastEnd->At, 0);
    // The successor of a killed process stays alive, so exactly one restart and a settled key can
    // be expected. In the "failed" case both keep changing.
    if (c.restarted && c.killWith != 0) {
      ASSERT_TRUE(reachesState(h, state::kRunning));
      EXPECT_TRUE(isKey(seen(h).hid));
      EXPECT_NE(seen(h).hid, firstKey);
      EXPECT_EQ(runs(h).Restarts, 1);
    }
    // In the "failed" case this also breaks the chain of restarts before the next case changes
    // trayArgs_.
    supervisor_->Stop(5);
    ASSERT_TRUE(ends(h));
    ASSERT_TRUE(eventually([] { return ourChildren().empty(); }));
  }
}

TEST_F(ProcessManagerTest, AFailedLaunchIsShownAndNotTriedAgain) {
  std::filesystem::remove(program());
  auto h = host(5);
  supervisor_->Start(5);
  ASSERT_TRUE(endsForGood(h));
  const RunHistory history = runs(h);
  EXPECT_NE(history.LastEnd->Error.find("menulet"), std::string::npos) << history.LastEnd->Error;
  // No process ran, so there is no exit status; the error text of the launch stands in its place.
  EXPECT_FALSE(history.LastEnd->Status);
  EXPECT_EQ(history.Restarts, 0);
}

// Every wait seen, with the restarts made before it, must be the one the back-off gives.
TEST_F(ProcessManagerTest, AProcessThatKeepsEndingWaitsLongerUnlessItRanLong) {
  using std::chrono::milliseconds;
  struct Case {
    const char* name;
    milliseconds quickEnd;
    bool doubles;
  };
  // A quickEnd of an hour makes each of these short runs quick, so the waits double. With 0 no run
  // is shorter than the limit, so the wait stays at the first one.
  const Case cases[] = {{"every run quick", milliseconds(3600000), true}, {"every run long", milliseconds(0), false}};
  trayArgs_ = {"exit:1"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const BackOff backOff{.first = milliseconds(50), .longest = milliseconds(200), .quickEnd = c.quickEnd};
    superviseWith(backOff);
    auto h = host(5);
    {
      std::lock_guard lock(cfg_->RegistryMutex());
      h->Runs = {};
    }
    supervisor_->Start(5);
    std::map<std::int64_t, std::int64_t> waits;  // restarts made → the wait seen after them
    ASSERT_TRUE(eventually([&] {
      const RunHistory now = runs(h);
      // One snapshot supplies both times, so they belong to the same wait. Polling can miss a
      // short wait, which is why the map is only required not to be empty.
      if (now.RestartAt != 0) waits[now.Restarts] = now.RestartAt - now.LastEnd->At;
      return now.Restarts >= 5;
    }));
    supervisor_->Stop(5);
    ASSERT_TRUE(ends(h));
    EXPECT_FALSE(waits.empty());
    for (const auto& [restarts, wait] : waits) {
      // 50 << 0 is 50, 50 << 1 is 100 and 50 << 2 is 200; from 50 << 3, which is 400, the cap of
      // 200 holds.
      const std::int64_t expected = c.doubles ? std::min<std::int64_t>(50 << restarts, 200) : 50;
      EXPECT_EQ(wait, expected) << "after " << restarts << " restarts";
    }
  }
}

// The process died, its restart is an hour away.
TEST_F(ProcessManagerTest, AnOrderDuringTheBackOffWaitTakesEffectAtOnce) {
  // With an hour to wait, no restart falls due during the test, so a process that runs afterwards
  // was begun by the order.
  superviseWith({.first = std::chrono::hours(1)});
  enum class Order { Stop, Start, StopThenStart, Restart, EndAll };
  struct Case {
    const char* name;
    Order order;
    bool runsAfter;
  };
  const Case cases[] = {{"stop", Order::Stop, false},
                        {"start", Order::Start, true},
                        {"start right after a stop", Order::StopThenStart, true},
                        {"restart", Order::Restart, true},
                        {"end of the server", Order::EndAll, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // With a fresh log, launchedPid(1) below is the process that the order began.
    std::filesystem::remove(log());
    auto h = host(5);
    supervisor_->Start(5);
    ASSERT_TRUE(reachesState(h, state::kRunning));
    const pid_t first = launchedPid(0);
    ASSERT_EQ(::kill(first, SIGKILL), 0);
    ASSERT_TRUE(waitsToRestart(h));
    {
      const RunHistory waiting = runs(h);
      // Both times are in milliseconds and the wait counts from the recorded end, so the
      // difference is exactly 3,600,000.
      EXPECT_EQ(waiting.RestartAt - waiting.LastEnd->At, 3600 * 1000);
      EXPECT_TRUE(ourChildren().empty());
    }
    switch (c.order) {
      case Order::Stop: supervisor_->Stop(5); break;
      case Order::Start: supervisor_->Start(5); break;
      // The stop must not swallow the start that follows it.
      case Order::StopThenStart:
        supervisor_->Stop(5);
        supervisor_->Start(5);
        break;
      case Order::Restart: supervisor_->Restart(5); break;
      // There is no process to collect, so the waiting run has to let go in time. The check after
      // the switch uses ends for this order, which looks at neither LastEnd nor RestartAt.
      case Order::EndAll: EXPECT_TRUE(supervisor_->EndAll(std::chrono::seconds(10))); break;
    }
    if (c.runsAfter) {
      ASSERT_TRUE(reachesState(h, state::kRunning));
      EXPECT_FALSE(gone(launchedPid(1)));
      EXPECT_EQ(runs(h).Restarts, 0);  // a start by request, not a restart
      EXPECT_EQ(runs(h).RestartAt, 0);
      // Its back-off starts afresh.
      ASSERT_EQ(::kill(launchedPid(1), SIGKILL), 0);
      ASSERT_TRUE(waitsToRestart(h));
      EXPECT_EQ(runs(h).RestartAt - runs(h).LastEnd->At, 3600 * 1000);
      supervisor_->Stop(5);
    }
    // A supervisor that has ended writes into no record.
    ASSERT_TRUE(c.order == Order::EndAll ? ends(h) : endsForGood(h));
    // Nothing left waiting: the supervisor is idle at once.
    EXPECT_TRUE(supervisor_->EndAll(std::chrono::seconds(10)));
    EXPECT_TRUE(ourChildren().empty());
    // EndAll is final: a supervisor begins no run after it, so the next case needs a new one.
    superviseWith({.first = std::chrono::hours(1)});
  }
}

TEST_F(ProcessManagerTest, AStopWhileTheLaunchIsUnderWayStillKillsTheProcess) {
  for (const auto where : {Gate::Where::BeforeLaunch, Gate::Where::AfterLaunch}) {
    // A new gate starts with a count of 0 and no pids; with the old one, reached(1) would hold at
    // once in the second round.
    gate_ = std::make_shared<Gate>();
    auto h = host(5);
    gateLaunches(where);
    gate_->close();
    supervisor_->Start(5);
    ASSERT_TRUE(gate_->reached(1));
    supervisor_->Stop(5);  // returns although the launch is held
    gate_->open();
    ASSERT_TRUE(ends(h));
    // One process in both rounds, even where the stop came before there was any: the launch goes
    // ahead once released, and the run has to kill what it yields.
    ASSERT_EQ(gate_->pids().size(), 1u);
    EXPECT_TRUE(gone(gate_->pids()[0]));
    EXPECT_TRUE(ourChildren().empty());
  }
}

TEST_F(ProcessManagerTest, StopRightAfterStartLeavesNoProcess) {
  auto h = host(5);
  // Repeated because how far the launch has got when the stop arrives can differ from round to
  // round.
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
    // Copied while the launch is held, so the copy carries the starting state and the key. Update
    // stores it under the same id, while `old` keeps pointing at the replaced record.
    Host copy = *old;
    copy.Description.Name = "Edited";
    edited = cfg_->Registry.Update(copy);
  }
  const std::string key = seen(old).hid;
  // The run must now write to the record the registry holds; a pointer kept from the start would
  // lead to the replaced one.
  gate_->open();
  ASSERT_TRUE(reachesState(edited, state::kRunning));
  supervisor_->Stop(5);
  ASSERT_TRUE(ends(edited));
  // The replaced record got none of it.
  const Seen left = seen(old);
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
  // The registry no longer knows the id, yet the run behind it still has to be found and ended.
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
  // Set after the first launch is over, so that one is not counted and reached(1) means the launch
  // of the restart.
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
  // Forget has already returned; the launch goes ahead now and yields a process without a host,
  // which must not survive.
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
        // 7 leaves 1 modulo 3, so each task cycles through start, stop and restart, shifted by its
        // number: task 0 begins with start, task 1 with stop, task 2 with restart.
        switch ((i * 7 + t) % 3) {
          case 0: supervisor_->Start(5); break;
          case 1: supervisor_->Stop(5); break;
          default: supervisor_->Restart(5); break;
        }
      }
      // Counted after a task's last order, so reaching kTasks means that no order hangs.
      ++finished;
    });
  }
  const bool done = eventually([&] { return finished == kTasks; }, std::chrono::seconds(60));
  if (!done) std::abort();  // a hung order; the threads cannot be joined
  for (auto& task : tasks) task.join();
  // Any of the orders may have come last, so one more stop settles the host.
  supervisor_->Stop(5);
  ASSERT_TRUE(ends(h));
  EXPECT_TRUE(ourChildren().empty());
}

}  // namespace
}  // namespace orvane
