// The 256-bit master key of the unlocked session, and the one process-wide slot
// that holds it. The database is keyed with it and the settings sub-key is
// derived from it; locking wipes it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "core/util/secure_bytes.h"

namespace peltrix::crypto {

class MasterKey {
 public:
  static constexpr std::size_t kSize = 32;

  // Takes the 32 derived bytes; throws CryptoException for any other length.
  explicit MasterKey(util::SecureBytes bytes);

  // One copy of the key bytes per key: holders share it through shared_ptr so
  // that destroy() wipes the bytes every holder sees.
  MasterKey(const MasterKey&) = delete;
  MasterKey& operator=(const MasterKey&) = delete;

  // 64 lower-case hexadecimal digits; throws CryptoStateException
  // "MasterKey already destroyed" after destroy().
  std::string hex() const;

  // The key bytes as they are now: all zeros after destroy().
  std::span<const std::uint8_t> bytes() const { return {bytes_.data(), bytes_.size()}; }

  // Overwrites the bytes with zeros and marks the key destroyed.
  void destroy();
  bool isDestroyed() const { return destroyed_; }

 private:
  util::SecureBytes bytes_;
  bool destroyed_ = false;
};

// The process-wide active master key. Filled by unlocking or creating a
// passphrase, emptied on lock. Replacing the key does not wipe the old one
// (its holders may still need it); clear() does.
class ActiveMasterKey {
 public:
  static std::shared_ptr<MasterKey> get();
  static void set(std::shared_ptr<MasterKey> key);
  // Destroys the present key, if any, and empties the slot.
  static void clear();
  // A key is present and not destroyed.
  static bool isUnlocked();
};

}  // namespace peltrix::crypto
