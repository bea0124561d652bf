/*
 * Seals the settings JSON object with AES-256-GCM under a sub-key that HKDF-SHA-256 derives from
 * the master key's bytes, and opens such files again. The one-argument overloads look up the
 * active master key and forward to the explicit-key overloads, which do all the work. Output is
 * nonce, then ciphertext, then tag, so decryption reads the nonce from the first 12 bytes.
 */
#include "core/crypto/secure_settings.h"

#include <openssl/crypto.h>

#include <string>
#include <string_view>

#include "core/crypto/crypto_exceptions.h"
#include "core/crypto/primitives.h"
#include "core/util/text.h"

namespace peltrix::crypto {
namespace {

// Fixed for as long as settings files written with it exist; distinct from the
// passphrase verifier label so the two uses of the master key never share a key.
constexpr std::string_view kSettingsLabel = "Peltrix settings encryption v1";

// Returning the shared_ptr keeps the key alive until the end of the caller's full expression, so
// it cannot be freed mid-call.
std::shared_ptr<MasterKey> liveActiveKey() {
  auto key = ActiveMasterKey::get();
  if (!key || key->isDestroyed()) throw CryptoStateException(kCodecLockedMessage);
  return key;
}

util::SecureBytes subKey(const MasterKey& key) {
  if (key.isDestroyed()) throw CryptoStateException(kMasterKeyDestroyedMessage);
  // No salt and a fixed label, so one master key always yields the same sub-key and older files
  // stay readable.
  return hkdfSha256(key.bytes(), {}, asBytes(kSettingsLabel), kAesKeySize);
}

}  // namespace

std::vector<std::uint8_t> SecureSettingsCodec::encrypt(const SettingsMap& settings) {
  return encrypt(settings, *liveActiveKey());
}

SettingsMap SecureSettingsCodec::decrypt(std::span<const std::uint8_t> bytes) {
  return decrypt(bytes, *liveActiveKey());
}

std::vector<std::uint8_t> SecureSettingsCodec::encrypt(const SettingsMap& settings,
                                                       const MasterKey& key) {
  // Checked before any key work, so a non-object is rejected even with a destroyed key.
  if (!settings.is_object()) throw CryptoException("The settings map must be a JSON object");
  const util::SecureBytes sub = subKey(key);
  std::string json = settings.dump();
  // The sub-key is the same for every write under one master key, so each write needs a fresh
  // random nonce.
  const util::SecureBytes nonce = util::secureRandomBytes(kGcmNonceSize);
  const Bytes sealed = aesGcmEncrypt(sub, nonce, asBytes(json));
  // The plaintext holds the API key; do not leave it behind in freed memory.
  OPENSSL_cleanse(json.data(), json.size());
  std::vector<std::uint8_t> out;
  // For the empty object "{}" this is 12 + 2 + 16 = 30 bytes.
  out.reserve(nonce.size() + sealed.size());
  out.insert(out.end(), nonce.begin(), nonce.end());
  out.insert(out.end(), sealed.begin(), sealed.end());
  return out;
}

SettingsMap SecureSettingsCodec::decrypt(std::span<const std::uint8_t> bytes,
                                         const MasterKey& key) {
  // Derived before the length check, so a destroyed key throws the state exception even for short
  // input.
  const util::SecureBytes sub = subKey(key);
  if (bytes.size() < kMinimumSize) throw DecryptionException("Settings file is too short");
  // The first 12 bytes are the nonce; the rest is ciphertext followed by the tag.
  auto plain = aesGcmDecrypt(sub, bytes.first(kGcmNonceSize), bytes.subspan(kGcmNonceSize));
  if (!plain) throw DecryptionException("Settings file failed authentication");
  const std::string_view text(reinterpret_cast<const char*>(plain->data()), plain->size());
  if (!util::isValidUtf8(text)) throw DecryptionException("Settings are not valid UTF-8");
  // No callback and exceptions off, so bad JSON yields a discarded value instead of throwing.
  SettingsMap settings = SettingsMap::parse(text, nullptr, false);
  if (settings.is_discarded()) throw DecryptionException("Settings are not valid JSON");
  if (!settings.is_object()) throw DecryptionException("Settings are not a JSON object");
  return settings;
}

}  // namespace peltrix::crypto
