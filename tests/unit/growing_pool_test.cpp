/*
 * Runs tasks on a GrowingPool and counts them to check its worker limit and its shutdown. In the
 * first test, tasks block on a shared Gate, so the number inside it shows how many workers exist.
 * The second uses short tasks and an atomic counter instead.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

#include "http/connection_server.h"

namespace orvane {
namespace {

using namespace std::chrono_literals;

// Tasks that wait for a gate and count how many run at once and on which threads.
struct Gate {
  std::mutex mutex;
  std::condition_variable changed;
  bool open = false;
  int running = 0;
  int done = 0;
  std::set<std::thread::id> threads;

  void task() {
    std::unique_lock lock(mutex);
    ++running;
    threads.insert(std::this_thread::get_id());
    changed.notify_all();
    // Waiting releases the mutex, so other tasks can enter and be counted while this one stays
    // blocked.
    changed.wait(lock, [this] { return open; });
    --running;
    ++done;
    changed.notify_all();
  }
};

TEST(GrowingPool, RunsAtMostItsLimitOfTasksAtOnceAndTheRestAsWorkersFree) {
  http::GrowingPool pool(3);
  Gate gate;
  for (int i = 0; i < 5; ++i) pool.enqueue([&] { gate.task(); });
  {
    std::unique_lock lock(gate.mutex);
    ASSERT_TRUE(gate.changed.wait_for(lock, 10s, [&] { return gate.running == 3; }));
    // A fourth worker would have started by now.
    EXPECT_FALSE(gate.changed.wait_for(lock, 100ms, [&] { return gate.running > 3; }));
    // Set under the mutex that the tasks' wait condition reads, so no task can miss the change
    // between checking and sleeping.
    gate.open = true;
    gate.changed.notify_all();
    ASSERT_TRUE(gate.changed.wait_for(lock, 10s, [&] { return gate.done == 5; }));
    EXPECT_EQ(gate.threads.size(), 3u);
  }
  pool.shutdown();
}

TEST(GrowingPool, ShutdownRunsTheQueuedTasksFirst) {
  http::GrowingPool pool(2);
  std::atomic<int> done = 0;
  for (int i = 0; i < 20; ++i) {
    pool.enqueue([&] {
      std::this_thread::sleep_for(1ms);
      ++done;
    });
  }
  pool.shutdown();
  EXPECT_EQ(done, 20);
}

}  // namespace
}  // namespace orvane
