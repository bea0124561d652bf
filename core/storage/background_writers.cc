#include "core/storage/background_writers.h"

#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "core/storage/storage_exceptions.h"

namespace peltrix::storage {

struct BackgroundWriters::Core {
  std::mutex mutex;
  // Null once the registry is gone: late releases then post nothing.
  state::Executor* mainThread = nullptr;
  std::map<std::uint64_t, std::function<void()>> running;
  std::uint64_t nextId = 0;
  int holds = 0;
  std::vector<std::function<void()>> idleWaiters;

  // Called with the mutex held: hands the waiters to the main thread once no
  // writer runs.
  void postIdleIfDone() {
    if (!running.empty() || idleWaiters.empty() || mainThread == nullptr) return;
    std::vector<std::function<void()>> waiters = std::exchange(idleWaiters, {});
    mainThread->post([waiters = std::move(waiters)] {
      for (const auto& waiter : waiters) waiter();
    });
  }
};

BackgroundWriters::Lease::~Lease() {
  std::lock_guard lock(core_->mutex);
  core_->running.erase(id_);
  core_->postIdleIfDone();
}

BackgroundWriters::Hold::Hold(std::shared_ptr<Core> core) : core_(std::move(core)) {
  std::lock_guard lock(core_->mutex);
  ++core_->holds;
}

BackgroundWriters::Hold::~Hold() {
  if (!core_) return;
  std::lock_guard lock(core_->mutex);
  --core_->holds;
}

BackgroundWriters::BackgroundWriters(state::Executor& mainThread)
    : core_(std::make_shared<Core>()) {
  core_->mainThread = &mainThread;
}

BackgroundWriters::~BackgroundWriters() {
  std::lock_guard lock(core_->mutex);
  core_->mainThread = nullptr;
  core_->idleWaiters.clear();
}

std::shared_ptr<BackgroundWriters::Lease> BackgroundWriters::begin(std::function<void()> stop) {
  std::lock_guard lock(core_->mutex);
  if (core_->holds > 0) throw WritesSuspendedException();
  const std::uint64_t id = ++core_->nextId;
  core_->running.emplace(id, std::move(stop));
  return std::shared_ptr<Lease>(new Lease(core_, id));
}

BackgroundWriters::Hold BackgroundWriters::stopAll(std::function<void()> idle) {
  Hold hold(core_);
  std::vector<std::function<void()>> stops;
  {
    std::lock_guard lock(core_->mutex);
    for (const auto& [id, stop] : core_->running) stops.push_back(stop);
    if (idle) core_->idleWaiters.push_back(std::move(idle));
  }
  // Outside the lock: a stop may end its writer at once, whose lease then
  // takes the lock to leave.
  for (const auto& stop : stops) {
    if (stop) stop();
  }
  {
    std::lock_guard lock(core_->mutex);
    core_->postIdleIfDone();
  }
  return hold;
}

std::size_t BackgroundWriters::running() const {
  std::lock_guard lock(core_->mutex);
  return core_->running.size();
}

}  // namespace peltrix::storage
