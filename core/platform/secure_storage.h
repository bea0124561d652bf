// The OS keyring (desktop secret service): one entry read, written and deleted.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>

namespace peltrix::platform {

class SecureStorageException : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class SecureStorage {
 public:
  virtual ~SecureStorage() = default;
  // nullopt when there is no entry; throws SecureStorageException when the keyring is
  // missing, locked, denies access or does not answer in time.
  virtual std::optional<std::string> read(const std::string& key) = 0;
  virtual void write(const std::string& key, const std::string& value) = 0;
  virtual void remove(const std::string& key) = 0;
};

}  // namespace peltrix::platform
