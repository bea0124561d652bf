// Handing work between the main thread and workers. Widgets, state holders and the
// database live on the main thread; slow work runs on a worker and posts its result
// back.
#pragma once

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace peltrix::state {

// Runs tasks on the thread that owns it.
class Executor {
 public:
  virtual ~Executor() = default;
  // Safe to call from any thread.
  virtual void post(std::function<void()> task) = 0;
};

// Posts into the GLib default main context (the UI thread's loop).
class MainContextExecutor : public Executor {
 public:
  void post(std::function<void()> task) override;
};

// A queue drained by whoever owns it; headless tests use it in place of a main loop.
class QueueExecutor : public Executor {
 public:
  void post(std::function<void()> task) override;
  // Runs queued tasks (including ones they post) until the queue is empty; returns how
  // many ran.
  size_t drain();
  bool empty() const;

 private:
  mutable std::mutex mutex_;
  std::deque<std::function<void()>> tasks_;
};

// A cancellation flag shared between the requester and the worker.
using CancelFlag = std::shared_ptr<std::atomic<bool>>;
inline CancelFlag makeCancelFlag() {
  return std::make_shared<std::atomic<bool>>(false);
}

// Runs `work` on a new worker thread; the continuation it returns (which carries its
// result, or the error it caught) then runs on `executor`'s thread. `work` must not
// throw: it turns its failures into a continuation that reports them.
void runOnWorker(Executor& executor, std::function<std::function<void()>()> work);

// Supersedes older requests: each start() returns a generation; only the newest is
// current, and a superseded task publishes nothing.
class Generation {
 public:
  uint64_t start() { return ++current_; }
  bool isCurrent(uint64_t generation) const { return generation == current_.load(); }
  void cancelAll() { ++current_; }

 private:
  std::atomic<uint64_t> current_{0};
};

}  // namespace peltrix::state
