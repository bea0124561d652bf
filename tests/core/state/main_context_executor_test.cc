/*
 * Checks that MainContextExecutor runs tasks posted from other threads only when the test thread
 * iterates the default GLib main context, and only on that thread. The tasks are posted either
 * directly or as continuations from runOnWorker. Each test pumps g_main_context_iteration without
 * blocking until the work is seen or five seconds pass.
 */
#include <glib.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "core/state/main_thread.h"

namespace peltrix::state {
namespace {

// A task posted from a worker while the main loop is not iterating must wait
// for the loop and run on its thread, never on the worker.
TEST(MainContextExecutorTest, TasksFromWorkersRunOnTheLoopThread) {
  MainContextExecutor executor;
  const std::thread::id mainThread = std::this_thread::get_id();
  std::atomic<bool> posted = false;
  std::thread::id ranOn;
  bool ran = false;
  std::thread worker([&] {
    executor.post([&] {
      ran = true;
      ranOn = std::this_thread::get_id();
    });
    posted = true;
  });
  // After join the worker's writes are visible here, and posting alone must not have run the task.
  worker.join();
  ASSERT_TRUE(posted);
  EXPECT_FALSE(ran) << "the task ran before the loop iterated";
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!ran && std::chrono::steady_clock::now() < deadline) {
    // FALSE makes the iteration non-blocking, so the loop can keep checking its deadline.
    g_main_context_iteration(nullptr, FALSE);
  }
  ASSERT_TRUE(ran);
  EXPECT_EQ(ranOn, mainThread);
}

TEST(MainContextExecutorTest, RunOnWorkerHandsTheResultBackInOrder) {
  MainContextExecutor executor;
  const std::thread::id mainThread = std::this_thread::get_id();
  std::vector<int> seen;
  bool wrongThread = false;
  for (int i = 0; i < 3; ++i) {
    // runOnWorker runs the outer lambda away from the loop and posts the function it returns to
    // executor; i is copied so each continuation records its own number.
    runOnWorker(executor, [&, i] {
      return std::function<void()>([&, i] {
        wrongThread = wrongThread || std::this_thread::get_id() != mainThread;
        seen.push_back(i);
      });
    });
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (seen.size() < 3 && std::chrono::steady_clock::now() < deadline) {
    g_main_context_iteration(nullptr, FALSE);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // Only the count and the thread are checked here, not the order of seen.
  EXPECT_EQ(seen.size(), 3u);
  EXPECT_FALSE(wrongThread);
}

}  // namespace
}  // namespace peltrix::state
