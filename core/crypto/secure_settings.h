// Encrypts the application settings map under a sub-key of the master key, in
// the byte layout of "settings.enc": 12-byte nonce, ciphertext, 16-byte tag.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <span>
#include <vector>

#include "core/crypto/master_key.h"

namespace peltrix::crypto {

// The settings map: a JSON object of string keys to JSON values.
using SettingsMap = nlohmann::json;

class SecureSettingsCodec {
 public:
  // The shortest possible file: nonce and tag around an empty ciphertext.
  static constexpr std::size_t kMinimumSize = 12 + 16;

  // Under the active master key; throw CryptoStateException
  // "SecureSettingsCodec used while locked" when no live key is active.
  static std::vector<std::uint8_t> encrypt(const SettingsMap& settings);
  static SettingsMap decrypt(std::span<const std::uint8_t> bytes);

  // Under the given key (a re-keying writes with the new key explicitly).
  // Throw CryptoStateException "MasterKey already destroyed" for a wiped key.
  static std::vector<std::uint8_t> encrypt(const SettingsMap& settings, const MasterKey& key);
  // DecryptionException for a short file, a failed tag check (wrong key or
  // damaged file), invalid UTF-8, invalid JSON, or JSON that is not an object.
  static SettingsMap decrypt(std::span<const std::uint8_t> bytes, const MasterKey& key);
};

}  // namespace peltrix::crypto
