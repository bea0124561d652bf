// Holds back writes to the library while its files are replaced underneath
// (a passphrase change re-encrypts the database and the settings file): a
// write made meanwhile would go to a file that is about to become a backup and
// be deleted, or be overwritten by the change's own copy. While the gate is
// closed, opening the application's database connection and writing the
// settings file fail at once with WritesSuspendedException; nothing is queued.
#pragma once

#include <atomic>
#include <memory>

namespace peltrix::storage {

class WriteGate {
 public:
  // Keeps the gate closed for as long as it lives; closures nest.
  class Closure {
   public:
    explicit Closure(std::shared_ptr<WriteGate> gate);
    ~Closure();
    Closure(Closure&& other) noexcept = default;
    Closure& operator=(Closure&&) = delete;
    Closure(const Closure&) = delete;
    Closure& operator=(const Closure&) = delete;

   private:
    std::shared_ptr<WriteGate> gate_;
  };

  bool isClosed() const { return closures_.load() > 0; }
  // Throws WritesSuspendedException while closed.
  void check() const;

 private:
  std::atomic<int> closures_{0};
};

// Closes `gate` until the returned closure goes away.
[[nodiscard]] WriteGate::Closure closeGate(std::shared_ptr<WriteGate> gate);

}  // namespace peltrix::storage
