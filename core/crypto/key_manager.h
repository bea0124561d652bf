// Derives the master key from the user's passphrase (and optional key file) with
// Argon2id, keeps the credentials header "crypto_header.json" with the salt, the
// parameters and a verifier, and keeps the optional copy of the master key in
// the OS keyring ("Remember on this device").
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/crypto/master_key.h"
#include "core/crypto/primitives.h"
#include "core/util/secure_bytes.h"

namespace peltrix::platform {
class SecureStorage;
}

namespace peltrix::crypto {

enum class UnlockStatus { success, wrongCredentials, notInitialized, dbError };

struct UnlockResult {
  UnlockStatus status = UnlockStatus::notInitialized;
};

// The parameters, salt and verifier of the master key; the content of the
// credentials header file.
struct CryptoHeader {
  static constexpr std::uint32_t kDefaultMemoryKiB = 32768;
  static constexpr std::uint32_t kDefaultIterations = 3;
  static constexpr std::uint32_t kDefaultParallelism = 4;

  std::vector<std::uint8_t> salt;
  std::uint32_t memoryKiB = kDefaultMemoryKiB;
  std::uint32_t iterations = kDefaultIterations;
  std::uint32_t parallelism = kDefaultParallelism;
  std::vector<std::uint8_t> verifyNonce;
  std::vector<std::uint8_t> verifyCipher;  // ciphertext followed by the 16-byte tag
  bool usesKeyFile = false;

  Argon2Params argon2Params() const { return {memoryKiB, iterations, parallelism}; }

  // The file form: keys in fixed order, indented by two blanks.
  std::string toJson() const;
  // Nothing when the text is not JSON, not an object, or a field has the wrong
  // type (including Base64 fields that do not decode). "version" and "kdf" are
  // not looked at; a missing "usesKeyFile" is false.
  static std::optional<CryptoHeader> fromJson(std::string_view text);

  bool operator==(const CryptoHeader&) const = default;
};

// What the user gave to unlock: the passphrase bytes exactly as typed, and the
// SHA-256 of the key file's contents when one was chosen. Wiped when dropped.
class Credentials {
 public:
  explicit Credentials(std::string_view passphrase,
                       std::optional<std::span<const std::uint8_t>> keyFileBytes = std::nullopt);

  bool hasKeyFile() const { return keyFileDigest_.has_value(); }
  // Argon2id's password input: passphrase followed by the key-file digest.
  util::SecureBytes inputKeyMaterial() const;

 private:
  util::SecureBytes passphrase_;
  std::optional<util::SecureBytes> keyFileDigest_;
};

struct KeyAndHeader {
  std::shared_ptr<MasterKey> key;
  CryptoHeader header;
};

class KeyManager {
 public:
  static constexpr const char* kHeaderFileName = "crypto_header.json";
  static constexpr const char* kKeyringEntry = "peltrix_master_key_v1";

  // Resolved on every call, so a change of data directory takes effect at once.
  using DirectoryResolver = std::function<std::filesystem::path()>;

  KeyManager(DirectoryResolver dataDirectory, platform::SecureStorage& keyring);

  // --- Derivation (no files, no keyring, no active key) -------------------

  // Argon2id over the credentials with the header's salt and parameters, on the
  // calling thread. Throws CryptoException when the header's parameters are
  // outside what this program would ever write, rather than trying to
  // allocate or iterate without bound.
  static std::shared_ptr<MasterKey> deriveKey(const Credentials& credentials,
                                              const CryptoHeader& header);
  // True when the key decrypts the header's verifier to the verifier label.
  static bool verify(const MasterKey& key, const CryptoHeader& header);
  // A new key under a fresh salt with the default parameters, and its header.
  static KeyAndHeader buildKeyAndHeader(const Credentials& credentials);

  // The asynchronous forms run on a worker thread of their own, started and
  // ended for that call. `onReady`, when given, is called on that worker once
  // the future is ready, so a main loop can be woken to collect the result.
  static std::future<std::shared_ptr<MasterKey>> deriveKeyAsync(Credentials credentials,
                                                                CryptoHeader header,
                                                                std::function<void()> onReady = {});
  static std::future<KeyAndHeader> buildKeyAndHeaderAsync(Credentials credentials,
                                                          std::function<void()> onReady = {});

  // --- Header file --------------------------------------------------------

  std::filesystem::path headerPath() const;
  // The header file exists (readable or not).
  bool isInitialized() const;
  // The header's usesKeyFile; false without a readable header.
  bool requiresKeyFile() const;
  // Nothing when the file is missing, unreadable or damaged.
  std::optional<CryptoHeader> readHeader() const;
  // Replaces the file atomically; failures propagate.
  void writeHeader(const CryptoHeader& header) const;
  // Writes the file only where none exists, as one step: false (nothing
  // written) when a header is already there, even one written at this moment
  // by another instance of the program. Other failures propagate.
  bool writeHeaderIfAbsent(const CryptoHeader& header) const;

  // --- Session operations -------------------------------------------------

  // buildKeyAndHeader, write the header, make the key active.
  std::shared_ptr<MasterKey> initialize(const Credentials& credentials);
  // Derive under the stored header; on success the key becomes active, on
  // failure it is wiped. Wrong passphrase and wrong key file are not told apart.
  UnlockResult unlock(const Credentials& credentials);
  // After re-keying: write the header, delete the keyring entry, make the key active.
  void commitNewKey(std::shared_ptr<MasterKey> key, const CryptoHeader& header);

  // The header path is resolved and the header read on the calling thread; the
  // derivation, the verification and the activation of the key run on the
  // worker. The KeyManager need not outlive the futures.
  std::future<std::shared_ptr<MasterKey>> initializeAsync(Credentials credentials,
                                                          std::function<void()> onReady = {});
  std::future<UnlockResult> unlockAsync(Credentials credentials,
                                        std::function<void()> onReady = {});

  // --- Remembered key in the OS keyring -----------------------------------

  // The remembered key, activated, if it verifies against the header. Nothing
  // without a header, without an entry, or when the keyring fails; a key that
  // no longer verifies is wiped and its entry deleted. A value that is not
  // Base64 throws EncodingException.
  std::shared_ptr<MasterKey> tryLoadCachedKey();
  // The same without making the key active, for a caller that activates it
  // itself once it knows the key is still wanted.
  std::shared_ptr<MasterKey> readCachedKey();
  // Stores the key; keyring failures propagate (platform::SecureStorageException).
  void enableCache(const MasterKey& key);
  // Deletes the entry; every failure is ignored.
  void clearCache();
  // The entry exists; false when the keyring fails.
  bool isCacheEnabled();
  // clearCache, then wipe and empty the active master key.
  void lock();

 private:
  DirectoryResolver dataDirectory_;
  platform::SecureStorage& keyring_;
};

}  // namespace peltrix::crypto
