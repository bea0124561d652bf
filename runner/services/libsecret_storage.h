// The OS keyring through the desktop's Secret Service (libsecret). Entries are
// stored under the application's own schema, one item per key, in the default
// collection.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "core/platform/secure_storage.h"

namespace peltrix::runner {

class LibsecretStorage : public platform::SecureStorage {
 public:
  // Every call gives up after `timeout`: a locked collection makes the service
  // open an unlock prompt, and without anyone to answer it the call would
  // never return.
  explicit LibsecretStorage(std::chrono::milliseconds timeout = std::chrono::seconds(5));

  std::optional<std::string> read(const std::string& key) override;
  void write(const std::string& key, const std::string& value) override;
  void remove(const std::string& key) override;

 private:
  std::chrono::milliseconds timeout_;
};

}  // namespace peltrix::runner
