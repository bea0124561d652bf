// An in-memory OS keyring for tests. It can be told to fail the way a real one
// does: the service is missing or locked, or access is denied.
#pragma once

#include <map>
#include <optional>
#include <string>

#include "core/platform/secure_storage.h"

namespace peltrix::testing {

class FakeSecureStorage : public platform::SecureStorage {
 public:
  enum class Failure { none, unavailable, denied };

  std::optional<std::string> read(const std::string& key) override;
  void write(const std::string& key, const std::string& value) override;
  void remove(const std::string& key) override;

  // Each operation can fail on its own, so a test can, say, let reads work
  // while deletes are denied.
  void failReads(Failure failure) { readFailure_ = failure; }
  void failWrites(Failure failure) { writeFailure_ = failure; }
  void failRemoves(Failure failure) { removeFailure_ = failure; }
  void failAll(Failure failure) { readFailure_ = writeFailure_ = removeFailure_ = failure; }

  // The stored entries, bypassing any failure mode.
  const std::map<std::string, std::string>& entries() const { return entries_; }
  void put(const std::string& key, const std::string& value) { entries_[key] = value; }

  int readCount() const { return reads_; }
  int writeCount() const { return writes_; }
  int removeCount() const { return removes_; }

 private:
  static void raise(Failure failure);

  std::map<std::string, std::string> entries_;
  Failure readFailure_ = Failure::none;
  Failure writeFailure_ = Failure::none;
  Failure removeFailure_ = Failure::none;
  int reads_ = 0;
  int writes_ = 0;
  int removes_ = 0;
};

}  // namespace peltrix::testing
