/*
 * Unit tests for the state primitives. StateHolder notifies listeners for as long as their
 * Subscription lives. Family builds one holder per key on first use. QueryHolder turns a loader
 * into loading, value or error states each time it is invalidated. runOnWorker queues a worker's
 * continuation on a QueueExecutor that the owning thread drains. Generation marks only the newest
 * request as current.
 */
#include "core/state/state_holder.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

#include "core/state/async_value.h"
#include "core/state/main_thread.h"

namespace peltrix::state {
namespace {

TEST(StateHolder, ListenersSeeEveryValueUntilTheirSubscriptionEnds) {
  StateHolder<int> holder(1);
  std::vector<int> seen;
  {
    // The true argument delivers the current value immediately, which is why 1 is seen first.
    Subscription sub = holder.listen([&](const int& v) { seen.push_back(v); }, true);
    holder.set(2);
    // update maps 2 to 20 and notifies listeners with the result.
    holder.update([](int v) { return v * 10; });
  }
  holder.set(3);  // after the subscription went away
  EXPECT_EQ(seen, (std::vector<int>{1, 2, 20}));
  // Destroying the Subscription removed the listener entirely.
  EXPECT_EQ(holder.listenerCount(), 0u);
}

TEST(StateHolder, ListenerMayUnsubscribeAnotherDuringNotification) {
  StateHolder<int> holder;
  Subscription second;
  int secondCalls = 0;
  // first resets second during notification, so second must not be called in that same round even
  // though it was registered.
  Subscription first = holder.listen([&](const int&) { second.reset(); });
  second = holder.listen([&](const int&) { ++secondCalls; });
  holder.set(5);
  EXPECT_EQ(secondCalls, 0);  // removed before its turn: not called
  holder.set(6);
  EXPECT_EQ(secondCalls, 0);
}

TEST(Family, CreatesOnFirstUseAndKeepsPerKey) {
  int created = 0;
  Family<StateHolder<std::string>> family([&](const std::string& key) {
    ++created;
    // Each holder starts with its own key as its value, so family("b") reads "b".
    return std::make_unique<StateHolder<std::string>>(key);
  });
  family("a").set("changed");
  EXPECT_EQ(family("a").value(), "changed");
  EXPECT_EQ(family("b").value(), "b");
  // Two keys mean two constructions; the second use of "a" reused its holder, keeping "changed".
  EXPECT_EQ(created, 2);
}

TEST(QueryHolder, InvalidateRereadsAndReportsErrors) {
  int source = 1;
  bool fail = false;
  QueryHolder<int> query([&] {
    if (fail) throw std::runtime_error("disk gone");
    return source;
  });
  // Nothing is loaded before the first invalidate.
  EXPECT_TRUE(query.value().isLoading());
  query.invalidate();
  EXPECT_EQ(query.value().value(), 1);
  source = 2;
  query.invalidate();
  EXPECT_EQ(query.value().value(), 2);
  fail = true;
  query.invalidate();
  // errorText carries the message of the exception the loader threw.
  EXPECT_EQ(query.value().errorText(), "disk gone");
}

TEST(Workers, ResultComesBackOnTheOwningThread) {
  QueueExecutor main;
  const auto mainId = std::this_thread::get_id();
  std::thread::id workerId, continuationId;
  std::atomic<bool> posted = false;
  runOnWorker(main, [&]() -> std::function<void()> {
    workerId = std::this_thread::get_id();
    posted = true;
    return [&] { continuationId = std::this_thread::get_id(); };
  });
  while (!posted || main.empty()) std::this_thread::yield();
  EXPECT_EQ(main.drain(), 1u);
  EXPECT_NE(workerId, mainId);
  EXPECT_EQ(continuationId, mainId);
}

TEST(Generation, OnlyTheNewestRequestIsCurrent) {
  Generation gen;
  const auto first = gen.start();
  const auto second = gen.start();
  EXPECT_FALSE(gen.isCurrent(first));
  EXPECT_TRUE(gen.isCurrent(second));
  // cancelAll makes even the newest token stale.
  gen.cancelAll();
  EXPECT_FALSE(gen.isCurrent(second));
}

}  // namespace
}  // namespace peltrix::state
