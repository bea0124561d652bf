/*
 * Keeps keyring entries in a map and counts every read, write and removal, including those that
 * then fail.
 */
#include "support/fake_secure_storage.h"

namespace peltrix::testing {

void FakeSecureStorage::raise(Failure failure) {
  switch (failure) {
    case Failure::none:
      return;
    case Failure::unavailable:
      throw platform::SecureStorageException(
          "The name org.freedesktop.secrets was not provided by any .service files");
    case Failure::denied:
      throw platform::SecureStorageException("Access to the keyring was denied");
  }
}

std::optional<std::string> FakeSecureStorage::read(const std::string& key) {
  ++reads_;
  raise(readFailure_);
  const auto it = entries_.find(key);
  // A missing key reads as nullopt, not as an error.
  if (it == entries_.end()) return std::nullopt;
  return it->second;
}

void FakeSecureStorage::write(const std::string& key, const std::string& value) {
  ++writes_;
  // The failure check runs before the map is touched, so a failed write leaves the entries
  // unchanged.
  raise(writeFailure_);
  entries_[key] = value;
}

void FakeSecureStorage::remove(const std::string& key) {
  ++removes_;
  raise(removeFailure_);
  // Erasing a missing key does nothing.
  entries_.erase(key);
}

}  // namespace peltrix::testing
