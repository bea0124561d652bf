/*
 * Derives a master key from a passphrase and an optional key file with Argon2id. The salt and cost
 * parameters come from a JSON credentials header in the data directory. The header also holds a
 * fixed label sealed with AES-GCM under the key, so a candidate key is checked by opening it
 * again. initialize writes a fresh header and makes its key the active key; unlock reads the
 * header, derives, verifies and then activates. The async forms run the same steps on a detached
 * thread. An optional keyring entry keeps the raw key Base64-encoded so a later session can skip
 * derivation; it is checked against the header before use.
 */
#include "core/crypto/key_manager.h"

#include <openssl/crypto.h>

#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>
#include <utility>

#include "core/crypto/crypto_exceptions.h"
#include "core/platform/atomic_file.h"
#include "core/platform/secure_storage.h"

namespace peltrix::crypto {
namespace {

// Fixed for as long as headers written with it exist: changing it would make
// every existing passphrase look wrong.
constexpr std::string_view kVerifierLabel = "Peltrix passphrase verifier v1";

// Size of the salt in newly built headers; headers read back are accepted from kMinSaltSize on.
constexpr std::size_t kSaltSize = 16;

// Bounds on header parameters. The header is a plain file a user (or anything
// else) can edit; without bounds a hand-edited value could make a derivation
// allocate gigabytes or run for hours. The defaults sit far inside.
constexpr std::uint32_t kMaxMemoryKiB = 1024 * 1024;  // 1 GiB
constexpr std::uint32_t kMaxIterations = 64;
constexpr std::uint32_t kMaxParallelism = 64;
constexpr std::size_t kMinSaltSize = 8;  // Argon2's own minimum

// Runs work on a detached thread and stores its result or exception in the promise. onReady is
// called on that thread after the future is ready, so a caller notified through it can get()
// without blocking.
template <typename T, typename Work>
std::future<T> runOnWorker(Work work, std::function<void()> onReady) {
  std::promise<T> promise;
  std::future<T> future = promise.get_future();
  // Detached: the future owns the result, and nothing the worker touches
  // belongs to the caller.
  std::thread([promise = std::move(promise), work = std::move(work),
               onReady = std::move(onReady)]() mutable {
    try {
      promise.set_value(work());
    } catch (...) {
      promise.set_exception(std::current_exception());
    }
    if (onReady) onReady();
  }).detach();
  return future;
}

// A missing field, a non-string value or invalid Base64 all give nullopt, so fromJson rejects the
// whole header.
std::optional<std::vector<std::uint8_t>> decodeField(const nlohmann::ordered_json& object,
                                                     const char* key) {
  const auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  try {
    const util::SecureBytes decoded = base64Decode(it->get_ref<const std::string&>());
    return std::vector<std::uint8_t>(decoded.begin(), decoded.end());
  } catch (const EncodingException&) {
    return std::nullopt;
  }
}

// Negative numbers and floats fail is_number_unsigned; 4294967296 is unsigned but too big for 32
// bits, so both are rejected.
std::optional<std::uint32_t> unsignedField(const nlohmann::ordered_json& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end() || !it->is_number_unsigned()) return std::nullopt;
  const auto value = it->get<std::uint64_t>();
  if (value > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  return static_cast<std::uint32_t>(value);
}

// A missing or unreadable file gives nullopt. An empty file gives "", which fromJson rejects as
// JSON.
std::optional<std::string> readWholeFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream buffer;
  buffer << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return std::move(buffer).str();
}

// An atomic write means an interrupted write leaves either the old header or the new one.
void writeHeaderTo(const std::filesystem::path& path, const CryptoHeader& header) {
  const std::string text = header.toJson();
  platform::writeFileAtomically(path, asBytes(text));
}

// The parallelism bounds are tested before the product, so 8 * parallelism is at most 512 and
// cannot overflow. With parallelism 4, memoryKiB must be at least 32, Argon2's 8 KiB per lane.
void checkParameters(const CryptoHeader& header) {
  const bool ok = header.salt.size() >= kMinSaltSize && header.parallelism >= 1 &&
                  header.parallelism <= kMaxParallelism && header.iterations >= 1 &&
                  header.iterations <= kMaxIterations &&
                  header.memoryKiB >= 8 * header.parallelism && header.memoryKiB <= kMaxMemoryKiB;
  if (!ok) throw CryptoException("The credentials header holds unusable key-derivation parameters");
}

// A missing header returns notInitialized without deriving. A wrong key is wiped before returning;
// a header with out-of-bound parameters throws from deriveKey.
UnlockResult unlockWith(const Credentials& credentials, const std::optional<CryptoHeader>& header) {
  if (!header) return {UnlockStatus::notInitialized};
  std::shared_ptr<MasterKey> key = KeyManager::deriveKey(credentials, *header);
  if (!KeyManager::verify(*key, *header)) {
    key->destroy();
    return {UnlockStatus::wrongCredentials};
  }
  ActiveMasterKey::set(std::move(key));
  return {UnlockStatus::success};
}

// The header is written before the key becomes active; if writing throws, the key is wiped and
// nothing is activated. Taking a path rather than the manager lets the worker thread run this
// without touching the manager.
std::shared_ptr<MasterKey> initializeAt(const Credentials& credentials,
                                        const std::filesystem::path& headerPath) {
  KeyAndHeader built = KeyManager::buildKeyAndHeader(credentials);
  try {
    writeHeaderTo(headerPath, built.header);
  } catch (...) {
    built.key->destroy();
    throw;
  }
  ActiveMasterKey::set(built.key);
  return built.key;
}

}  // namespace

// --- CryptoHeader ----------------------------------------------------------

std::string CryptoHeader::toJson() const {
  // ordered_json keeps the fields in this order; the binary fields are Base64 text.
  nlohmann::ordered_json json;
  json["version"] = 1;
  json["kdf"] = "argon2id";
  json["salt"] = base64Encode(salt);
  json["memoryKiB"] = memoryKiB;
  json["iterations"] = iterations;
  json["parallelism"] = parallelism;
  json["verifyNonce"] = base64Encode(verifyNonce);
  json["verifyCipher"] = base64Encode(verifyCipher);
  json["usesKeyFile"] = usesKeyFile;
  return json.dump(2);
}

std::optional<CryptoHeader> CryptoHeader::fromJson(std::string_view text) {
  // Parsing with exceptions off turns malformed JSON into a discarded value instead of a throw.
  const auto json = nlohmann::ordered_json::parse(text, nullptr, false);
  if (json.is_discarded() || !json.is_object()) return std::nullopt;
  auto salt = decodeField(json, "salt");
  auto nonce = decodeField(json, "verifyNonce");
  auto cipher = decodeField(json, "verifyCipher");
  const auto memory = unsignedField(json, "memoryKiB");
  const auto iterations = unsignedField(json, "iterations");
  const auto parallelism = unsignedField(json, "parallelism");
  if (!salt || !nonce || !cipher || !memory || !iterations || !parallelism) return std::nullopt;
  bool usesKeyFile = false;
  // usesKeyFile may be absent, meaning false, but a present non-boolean rejects the header.
  if (const auto it = json.find("usesKeyFile"); it != json.end()) {
    if (!it->is_boolean()) return std::nullopt;
    usesKeyFile = it->get<bool>();
  }
  CryptoHeader header;
  header.salt = std::move(*salt);
  header.memoryKiB = *memory;
  header.iterations = *iterations;
  header.parallelism = *parallelism;
  header.verifyNonce = std::move(*nonce);
  header.verifyCipher = std::move(*cipher);
  header.usesKeyFile = usesKeyFile;
  return header;
}

// --- Credentials -------------------------------------------------------------

Credentials::Credentials(std::string_view passphrase,
                         std::optional<std::span<const std::uint8_t>> keyFileBytes)
    : passphrase_(passphrase) {
  // Only the digest is kept: it is all the derivation needs, and it is small
  // whatever the size of the key file.
  if (keyFileBytes) keyFileDigest_ = sha256(*keyFileBytes);
}

// The passphrase bytes are followed by the SHA-256 digest of the key file when there is one. The
// same passphrase with and without a key file therefore derives different keys.
util::SecureBytes Credentials::inputKeyMaterial() const {
  util::SecureBytes ikm(passphrase_.data(), passphrase_.size());
  if (keyFileDigest_) ikm.append(keyFileDigest_->data(), keyFileDigest_->size());
  return ikm;
}

// --- KeyManager: derivation -------------------------------------------------

KeyManager::KeyManager(DirectoryResolver dataDirectory, platform::SecureStorage& keyring)
    : dataDirectory_(std::move(dataDirectory)), keyring_(keyring) {}

// Parameters are checked before any derivation, so an edited header throws instead of allocating;
// the output is always MasterKey::kSize bytes.
std::shared_ptr<MasterKey> KeyManager::deriveKey(const Credentials& credentials,
                                                 const CryptoHeader& header) {
  checkParameters(header);
  const util::SecureBytes ikm = credentials.inputKeyMaterial();
  return std::make_shared<MasterKey>(
      argon2id(header.argon2Params(), ikm, header.salt, MasterKey::kSize));
}

// A destroyed key never verifies.
bool KeyManager::verify(const MasterKey& key, const CryptoHeader& header) {
  if (key.isDestroyed()) return false;
  // The nonce and the sealed label are split again from their concatenation,
  // so a nonce field of the wrong length fails like any other tampering.
  std::vector<std::uint8_t> joined = header.verifyNonce;
  joined.insert(joined.end(), header.verifyCipher.begin(), header.verifyCipher.end());
  // Too short to hold a nonce and an authentication tag, so it cannot be a sealed label.
  if (joined.size() < kGcmNonceSize + kGcmTagSize) return false;
  const ByteView all(joined);
  const auto plain =
      aesGcmDecrypt(key.bytes(), all.first(kGcmNonceSize), all.subspan(kGcmNonceSize));
  if (!plain) return false;
  const ByteView label = asBytes(kVerifierLabel);
  // Authentication alone is not enough: the opened text must be exactly the label.
  return plain->size() == label.size() && std::equal(label.begin(), label.end(), plain->begin());
}

// Nothing is written: a fresh salt and the header's default costs give the key, and a fresh nonce
// seals the label. The caller decides where the header goes.
KeyAndHeader KeyManager::buildKeyAndHeader(const Credentials& credentials) {
  CryptoHeader header;
  const util::SecureBytes salt = util::secureRandomBytes(kSaltSize);
  header.salt.assign(salt.begin(), salt.end());
  header.usesKeyFile = credentials.hasKeyFile();
  std::shared_ptr<MasterKey> key = deriveKey(credentials, header);
  const util::SecureBytes nonce = util::secureRandomBytes(kGcmNonceSize);
  header.verifyNonce.assign(nonce.begin(), nonce.end());
  header.verifyCipher = aesGcmEncrypt(key->bytes(), nonce, asBytes(kVerifierLabel));
  return {std::move(key), std::move(header)};
}

// Credentials and header are moved into the worker, so the caller's copies may go out of scope at
// once.
std::future<std::shared_ptr<MasterKey>> KeyManager::deriveKeyAsync(Credentials credentials,
                                                                   CryptoHeader header,
                                                                   std::function<void()> onReady) {
  return runOnWorker<std::shared_ptr<MasterKey>>(
      [credentials = std::move(credentials), header = std::move(header)] {
        return deriveKey(credentials, header);
      },
      std::move(onReady));
}

std::future<KeyAndHeader> KeyManager::buildKeyAndHeaderAsync(Credentials credentials,
                                                             std::function<void()> onReady) {
  return runOnWorker<KeyAndHeader>(
      [credentials = std::move(credentials)] { return buildKeyAndHeader(credentials); },
      std::move(onReady));
}

// --- KeyManager: header file ------------------------------------------------

std::filesystem::path KeyManager::headerPath() const {
  // The resolver is asked on every call, so a changed data directory is followed without
  // rebuilding the manager.
  return dataDirectory_() / kHeaderFileName;
}

// Only existence is checked, not that the file parses; a filesystem error counts as not
// initialised.
bool KeyManager::isInitialized() const {
  std::error_code ec;
  return std::filesystem::exists(headerPath(), ec);
}

// A missing or unparsable header reads as not needing a key file.
bool KeyManager::requiresKeyFile() const {
  const auto header = readHeader();
  return header && header->usesKeyFile;
}

std::optional<CryptoHeader> KeyManager::readHeader() const {
  const auto text = readWholeFile(headerPath());
  if (!text) return std::nullopt;
  return CryptoHeader::fromJson(*text);
}

void KeyManager::writeHeader(const CryptoHeader& header) const {
  writeHeaderTo(headerPath(), header);
}

bool KeyManager::writeHeaderIfAbsent(const CryptoHeader& header) const {
  return platform::writeFileIfAbsent(headerPath(), header.toJson());
}

// --- KeyManager: session operations -----------------------------------------

std::shared_ptr<MasterKey> KeyManager::initialize(const Credentials& credentials) {
  return initializeAt(credentials, headerPath());
}

UnlockResult KeyManager::unlock(const Credentials& credentials) {
  return unlockWith(credentials, readHeader());
}

// The header is written first: if that throws, the old cache and active key stay. The cached key
// belongs to the old header, so it is dropped before the new key becomes active.
void KeyManager::commitNewKey(std::shared_ptr<MasterKey> key, const CryptoHeader& header) {
  writeHeader(header);
  clearCache();
  ActiveMasterKey::set(std::move(key));
}

std::future<std::shared_ptr<MasterKey>> KeyManager::initializeAsync(Credentials credentials,
                                                                    std::function<void()> onReady) {
  return runOnWorker<std::shared_ptr<MasterKey>>(
      [credentials = std::move(credentials), path = headerPath()] {
        return initializeAt(credentials, path);
      },
      std::move(onReady));
}

std::future<UnlockResult> KeyManager::unlockAsync(Credentials credentials,
                                                  std::function<void()> onReady) {
  return runOnWorker<UnlockResult>(
      [credentials = std::move(credentials), header = readHeader()] {
        return unlockWith(credentials, header);
      },
      std::move(onReady));
}

// --- KeyManager: keyring ------------------------------------------------------

std::shared_ptr<MasterKey> KeyManager::tryLoadCachedKey() {
  std::shared_ptr<MasterKey> key = readCachedKey();
  if (key) ActiveMasterKey::set(key);
  return key;
}

// Without a readable header the keyring is not consulted. Keyring errors and a missing entry give
// nullptr; invalid Base64 throws, after the stored text is wiped.
std::shared_ptr<MasterKey> KeyManager::readCachedKey() {
  const auto header = readHeader();
  if (!header) return nullptr;
  std::optional<std::string> stored;
  try {
    stored = keyring_.read(kKeyringEntry);
  } catch (const platform::SecureStorageException&) {
    return nullptr;
  }
  if (!stored) return nullptr;
  util::SecureBytes decoded;
  try {
    decoded = base64Decode(*stored);
  } catch (...) {
    OPENSSL_cleanse(stored->data(), stored->size());
    throw;
  }
  OPENSSL_cleanse(stored->data(), stored->size());
  // A value of the wrong length cannot be this header's key: treat it like
  // one that fails the verifier.
  std::shared_ptr<MasterKey> key;
  // A value of the wrong size, or one that fails the verifier, is wiped and removed from the
  // keyring, so it is not tried again.
  if (decoded.size() == MasterKey::kSize) key = std::make_shared<MasterKey>(std::move(decoded));
  if (key && verify(*key, *header)) return key;
  if (key) key->destroy();
  clearCache();
  return nullptr;
}

// The Base64 copy of the key is wiped whether or not the keyring write succeeds.
void KeyManager::enableCache(const MasterKey& key) {
  if (key.isDestroyed()) throw CryptoStateException(kMasterKeyDestroyedMessage);
  std::string value = base64Encode(key.bytes());
  try {
    keyring_.write(kKeyringEntry, value);
  } catch (...) {
    OPENSSL_cleanse(value.data(), value.size());
    throw;
  }
  OPENSSL_cleanse(value.data(), value.size());
}

void KeyManager::clearCache() {
  try {
    keyring_.remove(kKeyringEntry);
  } catch (const std::exception&) {
    // The entry only speeds up unlocking; a keyring that cannot be reached
    // must not stand in the way of locking or changing the passphrase.
  }
}

// Only presence is checked, not whether the entry still matches the header.
bool KeyManager::isCacheEnabled() {
  try {
    auto stored = keyring_.read(kKeyringEntry);
    if (!stored) return false;
    OPENSSL_cleanse(stored->data(), stored->size());
    return true;
  } catch (const platform::SecureStorageException&) {
    return false;
  }
}

// Locking also forgets the keyring entry, so the next session must derive the key from the
// passphrase again.
void KeyManager::lock() {
  clearCache();
  ActiveMasterKey::clear();
}

}  // namespace peltrix::crypto
