// Work that writes the database on a connection of its own, off the main
// thread (an import stores its maps that way). Such a connection does not go
// through the application's write gate, so whatever replaces the database
// files underneath (a passphrase change re-keys them) first asks every such
// writer to stop and waits until their connections are closed; while it holds
// them stopped, no new writer may start.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>

#include "core/state/main_thread.h"

namespace peltrix::storage {

class BackgroundWriters {
  struct Core;

 public:
  // Held by a writer from before it opens its connection until after it has
  // closed it. May be released on any thread.
  class Lease {
   public:
    ~Lease();
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;

   private:
    friend class BackgroundWriters;
    Lease(std::shared_ptr<Core> core, std::uint64_t id) : core_(std::move(core)), id_(id) {}
    std::shared_ptr<Core> core_;
    std::uint64_t id_;
  };

  // Keeps new writers from starting for as long as it lives; holds nest.
  class Hold {
   public:
    Hold(Hold&& other) noexcept : core_(std::move(other.core_)) {}
    Hold& operator=(Hold&&) = delete;
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;
    ~Hold();

   private:
    friend class BackgroundWriters;
    explicit Hold(std::shared_ptr<Core> core);
    std::shared_ptr<Core> core_;
  };

  // Results and idle notices are handed to `mainThread`.
  explicit BackgroundWriters(state::Executor& mainThread);
  ~BackgroundWriters();
  BackgroundWriters(const BackgroundWriters&) = delete;
  BackgroundWriters& operator=(const BackgroundWriters&) = delete;

  // Main thread. Registers a writer that is about to open its connection;
  // `stop` runs on the main thread when the writers are asked to stop, and
  // must make the writer end soon (a cancel flag it checks). Throws
  // WritesSuspendedException while the writers are held stopped.
  [[nodiscard]] std::shared_ptr<Lease> begin(std::function<void()> stop);

  // Main thread. Refuses new writers until the returned hold goes, asks each
  // running one to stop, and calls `idle` on the main thread once none runs
  // any more (at once, through the main thread, when none runs now).
  [[nodiscard]] Hold stopAll(std::function<void()> idle);

  // How many writers hold a lease now.
  std::size_t running() const;

 private:
  std::shared_ptr<Core> core_;
};

}  // namespace peltrix::storage
