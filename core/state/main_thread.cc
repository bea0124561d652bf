#include "core/state/main_thread.h"

#include <glib.h>

#include <thread>

namespace peltrix::state {

void MainContextExecutor::post(std::function<void()> task) {
  auto* boxed = new std::function<void()>(std::move(task));
  // An idle source, not g_main_context_invoke: invoke runs the task at once in
  // the calling thread whenever no thread holds the context at that moment
  // (between two iterations of the UI loop), which put widget work on workers.
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      boxed, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

void QueueExecutor::post(std::function<void()> task) {
  std::lock_guard lock(mutex_);
  tasks_.push_back(std::move(task));
}

size_t QueueExecutor::drain() {
  size_t ran = 0;
  while (true) {
    std::function<void()> task;
    {
      std::lock_guard lock(mutex_);
      if (tasks_.empty()) return ran;
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    task();
    ++ran;
  }
}

bool QueueExecutor::empty() const {
  std::lock_guard lock(mutex_);
  return tasks_.empty();
}

void runOnWorker(Executor& executor, std::function<std::function<void()>()> work) {
  // The worker computes a continuation; the continuation runs on the executor's thread.
  std::thread([&executor, work = std::move(work)] {
    std::function<void()> continuation = work();
    if (continuation) executor.post(std::move(continuation));
  }).detach();
}

}  // namespace peltrix::state
