/*
 * Tests KeyManager, which derives a 32-byte master key with Argon2id from a passphrase and an
 * optional key file, keeps the derivation parameters and a verifier ciphertext in
 * crypto_header.json under a data directory, and puts the resulting key into the process-wide
 * ActiveMasterKey slot. The fixture gives each test a fresh temporary directory and a fake
 * keyring, and it clears the slot before and after each test so no key carries over. Header tests
 * rewrite the JSON to check parsing, verification and parameter limits. Keyring tests cover
 * remembering, loading and forgetting the key, and the async forms are checked for running on
 * another thread and reporting through futures.
 */
#include "core/crypto/key_manager.h"

#include <argon2.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <regex>
#include <thread>

#include "core/crypto/crypto_exceptions.h"
#include "support/fake_secure_storage.h"
#include "support/temp_dir.h"

namespace peltrix::crypto {
namespace {

using Failure = testing::FakeSecureStorage::Failure;

// Copies the characters as raw bytes, with no terminator, so text can stand in for key file
// contents.
std::vector<std::uint8_t> bytesOf(std::string_view text) {
  return {text.begin(), text.end()};
}

// Takes a copy of the key bytes so a comparison still holds after a later clear or lock wipes the
// key object.
std::vector<std::uint8_t> copyOf(const MasterKey& key) {
  return {key.bytes().begin(), key.bytes().end()};
}

class KeyManagerTest : public ::testing::Test {
 protected:
  // ActiveMasterKey is shared by the whole process, so it is emptied on both sides of each test.
  void SetUp() override { ActiveMasterKey::clear(); }
  void TearDown() override { ActiveMasterKey::clear(); }

  std::filesystem::path headerFile() const { return dir_.path() / "crypto_header.json"; }
  std::string headerText() const { return testing::readTextFile(headerFile()); }
  // ordered_json keeps the fields in file order and dump(2) writes the same two-space layout, so
  // an edit changes only the touched field.
  void editHeader(const std::function<void(nlohmann::ordered_json&)>& edit) {
    auto json = nlohmann::ordered_json::parse(headerText());
    edit(json);
    testing::writeTextFile(headerFile(), json.dump(2));
  }

  testing::TempDir dir_;
  testing::FakeSecureStorage keyring_;
  // Declared after dir_ and keyring_, so both exist before the manager is built from them; the
  // lambda hands over the directory on each call rather than once.
  KeyManager manager_{[this] { return dir_.path(); }, keyring_};
};

TEST_F(KeyManagerTest, InitializeWritesTheHeaderInItsExactFormAndActivatesTheKey) {
  EXPECT_FALSE(manager_.isInitialized());
  const auto key = manager_.initialize(Credentials("correct horse"));
  EXPECT_TRUE(manager_.isInitialized());
  // initialize hands back the very object it put in the slot, not a separate copy.
  EXPECT_EQ(ActiveMasterKey::get(), key);

  const std::string text = headerText();
  // Worked sizes: a 16-byte salt is five full base64 groups plus one byte, so 22 characters and
  // "=="; a 12-byte nonce is exactly 16 characters; the 30-byte verifier label plus a 16-byte tag
  // is 46 bytes, so 62 characters and "==". Argon2id runs with 32768 KiB, 3 passes and 4 lanes.
  const std::regex form(
      "\\{\n"
      "  \"version\": 1,\n"
      "  \"kdf\": \"argon2id\",\n"
      "  \"salt\": \"[A-Za-z0-9+/]{22}==\",\n"
      "  \"memoryKiB\": 32768,\n"
      "  \"iterations\": 3,\n"
      "  \"parallelism\": 4,\n"
      "  \"verifyNonce\": \"[A-Za-z0-9+/]{16}\",\n"
      "  \"verifyCipher\": \"[A-Za-z0-9+/]{62}==\",\n"
      "  \"usesKeyFile\": false\n"
      "\\}");
  EXPECT_TRUE(std::regex_match(text, form)) << text;

  const auto header = CryptoHeader::fromJson(text);
  ASSERT_TRUE(header.has_value());
  // Parsing and serializing give back the file byte for byte, so rewriting an unchanged header
  // changes nothing.
  EXPECT_EQ(header->toJson(), text);
  EXPECT_EQ(header->salt.size(), 16u);
  EXPECT_EQ(header->verifyNonce.size(), 12u);
  // The verifier label's ciphertext plus the 16-byte tag.
  EXPECT_EQ(header->verifyCipher.size(),
            std::string_view("Peltrix passphrase verifier v1").size() + 16);
  // verify is static and takes the key and header directly, so it needs no manager or data
  // directory.
  EXPECT_TRUE(KeyManager::verify(*key, *header));
}

TEST_F(KeyManagerTest, DerivesArgon2idOverPassphraseAndKeyFileDigest) {
  const auto keyFile = bytesOf("key file contents \x01\x02");
  const auto built = KeyManager::buildKeyAndHeader(Credentials("pass word", keyFile));
  // The header records that a key file was given, which later drives requiresKeyFile.
  EXPECT_TRUE(built.header.usesKeyFile);

  // Computed here with libargon2's plain interface, independently of the code under test.
  std::vector<std::uint8_t> ikm = bytesOf("pass word");
  // The key file enters as its SHA-256 digest appended after the passphrase bytes, so the password
  // input is the passphrase plus 32 bytes.
  const auto digest = sha256(keyFile);
  ikm.insert(ikm.end(), digest.begin(), digest.end());
  std::vector<std::uint8_t> expected(32);
  // The argument order is passes, memory in KiB, lanes, then password, salt and a 32-byte output,
  // matching the header's 3, 32768 and 4.
  ASSERT_EQ(argon2id_hash_raw(3, 32768, 4, ikm.data(), ikm.size(), built.header.salt.data(),
                              built.header.salt.size(), expected.data(), expected.size()),
            ARGON2_OK);
  EXPECT_EQ(copyOf(*built.key), expected);
}

TEST_F(KeyManagerTest, KeyDependsOnKeyFileContentsOnly) {
  const auto built = KeyManager::buildKeyAndHeader(Credentials("secret"));
  // deriveKey is deterministic for a given header, so the same passphrase with no key file
  // reproduces the key that buildKeyAndHeader returned.
  const auto plain = KeyManager::deriveKey(Credentials("secret"), built.header);
  const auto withFile = KeyManager::deriveKey(Credentials("secret", bytesOf("abc")), built.header);
  // Same contents read from another file: only the bytes go in.
  const auto sameContents =
      KeyManager::deriveKey(Credentials("secret", bytesOf("abc")), built.header);
  EXPECT_EQ(copyOf(*plain), copyOf(*built.key));
  EXPECT_NE(copyOf(*plain), copyOf(*withFile));
  // Two separate vectors with equal contents give the same key, because only the bytes are hashed.
  EXPECT_EQ(copyOf(*withFile), copyOf(*sameContents));
}

TEST_F(KeyManagerTest, UnlockAcceptsOnlyTheExactCredentials) {
  const auto keyFile = bytesOf("the key file");
  // The leading and trailing spaces stay so the test can show the passphrase is used exactly as
  // given, with no trimming.
  const auto original = copyOf(*manager_.initialize(Credentials(" pass phrase ", keyFile)));
  ActiveMasterKey::clear();
  EXPECT_TRUE(manager_.requiresKeyFile());

  struct Attempt {
    const char* name;
    std::string passphrase;
    std::optional<std::vector<std::uint8_t>> keyFile;
  };
  // Each attempt differs from the real credentials in one way: spaces removed, one extra
  // character, no key file, one letter's case in the key file, or an empty key file, which counts
  // as a different file rather than none.
  const std::vector<Attempt> wrong = {
      {"trimmed passphrase", "pass phrase", keyFile},
      {"other passphrase", " pass phrase! ", keyFile},
      {"missing key file", " pass phrase ", std::nullopt},
      {"other key file", " pass phrase ", bytesOf("the key filE")},
      {"empty key file", " pass phrase ", std::vector<std::uint8_t>{}},
  };
  for (const auto& attempt : wrong) {
    const Credentials credentials = attempt.keyFile
                                        ? Credentials(attempt.passphrase, *attempt.keyFile)
                                        : Credentials(attempt.passphrase);
    // The slot has been empty since the clear above, and a failed attempt must not fill it.
    EXPECT_EQ(manager_.unlock(credentials).status, UnlockStatus::wrongCredentials) << attempt.name;
    EXPECT_FALSE(ActiveMasterKey::isUnlocked()) << attempt.name;
  }

  EXPECT_EQ(manager_.unlock(Credentials(" pass phrase ", keyFile)).status, UnlockStatus::success);
  ASSERT_TRUE(ActiveMasterKey::isUnlocked());
  EXPECT_EQ(copyOf(*ActiveMasterKey::get()), original);
}

TEST_F(KeyManagerTest, WrongCredentialsLeaveAnActiveKeyInPlace) {
  const auto key = manager_.initialize(Credentials("right"));
  // A wrong passphrase leaves an already active key in the slot and does not wipe it.
  EXPECT_EQ(manager_.unlock(Credentials("wrong")).status, UnlockStatus::wrongCredentials);
  EXPECT_EQ(ActiveMasterKey::get(), key);
  EXPECT_FALSE(key->isDestroyed());
}

TEST_F(KeyManagerTest, WithoutAHeaderUnlockSaysNotInitialized) {
  EXPECT_EQ(manager_.unlock(Credentials("anything")).status, UnlockStatus::notInitialized);
  // With no header file, requiresKeyFile reports false instead of failing.
  EXPECT_FALSE(manager_.requiresKeyFile());
}

TEST_F(KeyManagerTest, ADamagedHeaderCountsAsNoHeader) {
  // The header is written with a key file, so an intact header would make requiresKeyFile true;
  // each damaged form must make it false.
  manager_.initialize(Credentials("pw", bytesOf("kf")));
  const std::string good = headerText();
  auto replaced = [&](const std::string& key, const nlohmann::ordered_json& value) {
    auto json = nlohmann::ordered_json::parse(good);
    json[key] = value;
    return json.dump(2);
  };
  auto without = [&](const std::string& key) {
    auto json = nlohmann::ordered_json::parse(good);
    json.erase(key);
    return json.dump(2);
  };
  // Each case breaks one rule: the file must be a JSON object, each numeric field a non-negative
  // integer, salt, verifyNonce and verifyCipher base64 strings, usesKeyFile a boolean, and
  // parallelism and verifyCipher present.
  const std::vector<std::pair<const char*, std::string>> damaged = {
      {"not json", "{\"version\": 1,"},
      {"empty file", ""},
      {"array", "[1, 2]"},
      {"salt not a string", replaced("salt", 12)},
      {"salt not base64", replaced("salt", "not base64!")},
      {"memoryKiB a string", replaced("memoryKiB", "32768")},
      {"memoryKiB a fraction", replaced("memoryKiB", 32768.5)},
      {"iterations negative", replaced("iterations", -3)},
      {"parallelism missing", without("parallelism")},
      {"verifyCipher missing", without("verifyCipher")},
      {"verifyNonce null", replaced("verifyNonce", nullptr)},
      {"usesKeyFile a string", replaced("usesKeyFile", "true")},
  };
  for (const auto& [name, text] : damaged) {
    testing::writeTextFile(headerFile(), text);
    // A keyring entry is stored so the test can show tryLoadCachedKey refuses it while the header
    // is unreadable.
    keyring_.put(KeyManager::kKeyringEntry, "AAAA");
    // isInitialized still says true because the file exists, so it is no proof that the header
    // parses.
    EXPECT_TRUE(manager_.isInitialized()) << name;
    EXPECT_FALSE(manager_.readHeader().has_value()) << name;
    EXPECT_FALSE(manager_.requiresKeyFile()) << name;
    EXPECT_EQ(manager_.unlock(Credentials("pw", bytesOf("kf"))).status,
              UnlockStatus::notInitialized)
        << name;
    EXPECT_EQ(manager_.tryLoadCachedKey(), nullptr) << name;
  }
}

TEST_F(KeyManagerTest, UnlockUsesTheStoredParametersAndIgnoresVersionAndKdf) {
  manager_.initialize(Credentials("pw"));
  // version and kdf are not checked, and a missing usesKeyFile reads as false, while a missing
  // parallelism makes the header count as damaged.
  editHeader([](auto& json) {
    json["version"] = 7;
    json["kdf"] = "scrypt";
    json.erase("usesKeyFile");
  });
  EXPECT_FALSE(manager_.requiresKeyFile());
  EXPECT_EQ(manager_.unlock(Credentials("pw")).status, UnlockStatus::success);
}

TEST_F(KeyManagerTest, HandEditedValuesOfTheRightTypeFailTheVerifier) {
  manager_.initialize(Credentials("pw"));
  const auto good = nlohmann::ordered_json::parse(headerText());
  // Re-encodes a slice of a stored byte field, giving valid base64 of a different length, for
  // example a 15-byte salt taken from bytes 1 to 15.
  const auto rebased = [&](const char* field, std::size_t from, std::size_t length) {
    const auto bytes = base64Decode(good[field].get<std::string>());
    return base64Encode(ByteView(bytes.data(), bytes.size()).subspan(from, length));
  };
  // Each edit keeps the field's type, so the header still parses and the change shows up only as a
  // verifier mismatch, reported as wrongCredentials rather than an exception.
  const std::vector<std::pair<const char*, nlohmann::ordered_json>> edits = {
      {"memoryKiB", 65536},
      {"iterations", 4},
      {"parallelism", 2},
      {"salt", rebased("salt", 1, 15)},
      {"verifyNonce", rebased("verifyNonce", 0, 11)},
      {"verifyCipher", rebased("verifyCipher", 0, 10)},
  };
  for (const auto& [field, value] : edits) {
    auto json = good;
    json[field] = value;
    testing::writeTextFile(headerFile(), json.dump(2));
    // Cleared each round so the isUnlocked check below reflects only this attempt.
    ActiveMasterKey::clear();
    EXPECT_EQ(manager_.unlock(Credentials("pw")).status, UnlockStatus::wrongCredentials) << field;
    EXPECT_FALSE(ActiveMasterKey::isUnlocked()) << field;
  }
}

TEST_F(KeyManagerTest, UnusableParametersFailInsteadOfRunningAway) {
  manager_.initialize(Credentials("pw"));
  const std::string good = headerText();
  // 4194304 KiB is 4 GiB and 100000 passes would run very long, while zero lanes or zero passes
  // are not valid Argon2 input; each must make unlock throw CryptoException instead of returning a
  // status.
  for (const auto& [field, value] : std::vector<std::pair<const char*, std::uint64_t>>{
           {"memoryKiB", 4194304}, {"iterations", 100000}, {"parallelism", 0}, {"iterations", 0}}) {
    // The good header is restored each round so only one field is bad at a time.
    testing::writeTextFile(headerFile(), good);
    editHeader([&](auto& json) { json[field] = value; });
    EXPECT_THROW(manager_.unlock(Credentials("pw")), CryptoException) << field << "=" << value;
  }
}

TEST_F(KeyManagerTest, HeaderWriteFailurePropagatesAndActivatesNothing) {
  // The header path lies under directories that do not exist, so writing it fails.
  KeyManager broken([this] { return dir_.path() / "missing" / "dir"; }, keyring_);
  EXPECT_THROW(broken.initialize(Credentials("pw")), std::filesystem::filesystem_error);
  // Activation happens only after the header is written, so a failed write leaves the slot empty.
  EXPECT_FALSE(ActiveMasterKey::isUnlocked());
}

TEST_F(KeyManagerTest, TheDataDirectoryIsResolvedOnEveryCall) {
  testing::TempDir other;
  std::filesystem::path current = dir_.path();
  // The lambda captures current by reference, so changing it below moves this manager to another
  // directory.
  KeyManager manager([&] { return current; }, keyring_);
  manager.initialize(Credentials("pw"));
  EXPECT_TRUE(manager.isInitialized());
  current = other.path();
  // Nothing about the first directory is kept: the new one has no header, so the manager reports
  // it is not initialized.
  EXPECT_FALSE(manager.isInitialized());
  EXPECT_EQ(manager.unlock(Credentials("pw")).status, UnlockStatus::notInitialized);
}

TEST_F(KeyManagerTest, CommitNewKeyReplacesHeaderForgetsRememberedKeyAndActivates) {
  const auto oldKey = manager_.initialize(Credentials("old"));
  // Remembers the old key so the test can show that commitNewKey removes the keyring entry.
  manager_.enableCache(*oldKey);
  auto built = KeyManager::buildKeyAndHeader(Credentials("new"));
  manager_.commitNewKey(built.key, built.header);

  EXPECT_EQ(ActiveMasterKey::get(), built.key);
  // Replacing the active key does not wipe the old one, so other holders keep usable bytes.
  EXPECT_FALSE(oldKey->isDestroyed());
  EXPECT_TRUE(keyring_.entries().empty());
  EXPECT_EQ(manager_.readHeader(), built.header);
  ActiveMasterKey::clear();
  EXPECT_EQ(manager_.unlock(Credentials("old")).status, UnlockStatus::wrongCredentials);
  EXPECT_EQ(manager_.unlock(Credentials("new")).status, UnlockStatus::success);
}

// --- Remembered key --------------------------------------------------------------

TEST_F(KeyManagerTest, RememberedKeyRoundTripsThroughTheKeyring) {
  const auto key = manager_.initialize(Credentials("pw"));
  const auto expected = copyOf(*key);
  EXPECT_FALSE(manager_.isCacheEnabled());
  manager_.enableCache(*key);
  EXPECT_TRUE(manager_.isCacheEnabled());
  // The keyring entry holds the raw 32 key bytes as base64 under a fixed name.
  EXPECT_EQ(keyring_.entries().at("peltrix_master_key_v1"), base64Encode(expected));

  ActiveMasterKey::clear();
  const auto loaded = manager_.tryLoadCachedKey();
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(copyOf(*loaded), expected);
  // tryLoadCachedKey also activates the key it loads.
  EXPECT_EQ(ActiveMasterKey::get(), loaded);
}

TEST_F(KeyManagerTest, LockForgetsTheRememberedKeyAndWipesTheActiveOne) {
  const auto key = manager_.initialize(Credentials("pw"));
  manager_.enableCache(*key);
  manager_.lock();
  EXPECT_TRUE(keyring_.entries().empty());
  EXPECT_FALSE(ActiveMasterKey::isUnlocked());
  // lock wipes the key object itself, so the handle that initialize returned now holds zeros.
  EXPECT_TRUE(key->isDestroyed());
  EXPECT_EQ(manager_.tryLoadCachedKey(), nullptr);
}

TEST_F(KeyManagerTest, ARememberedKeyThatNoLongerVerifiesIsDeleted) {
  const auto key = manager_.initialize(Credentials("pw"));
  manager_.enableCache(*key);
  // A second initialize writes a header with a new salt, so the remembered key no longer verifies.
  manager_.initialize(Credentials("pw"));  // a new salt: the stored key is stale
  ActiveMasterKey::clear();

  EXPECT_EQ(manager_.tryLoadCachedKey(), nullptr);
  EXPECT_FALSE(ActiveMasterKey::isUnlocked());
  // The stale entry is deleted instead of being kept for a later try.
  EXPECT_TRUE(keyring_.entries().empty());

  // A value of the wrong length is treated the same way.
  keyring_.put(KeyManager::kKeyringEntry, base64Encode(bytesOf("sixteen bytes!!!")));
  EXPECT_EQ(manager_.tryLoadCachedKey(), nullptr);
  EXPECT_TRUE(keyring_.entries().empty());
}

TEST_F(KeyManagerTest, ARememberedValueThatIsNotBase64Propagates) {
  manager_.initialize(Credentials("pw"));
  ActiveMasterKey::clear();
  keyring_.put(KeyManager::kKeyringEntry, "%%% not base64 %%%");
  // Unlike a stale or short value, a value that is not base64 lets the decoder's EncodingException
  // reach the caller, and nothing is activated.
  EXPECT_THROW(manager_.tryLoadCachedKey(), EncodingException);
  EXPECT_FALSE(ActiveMasterKey::isUnlocked());
}

TEST_F(KeyManagerTest, WithoutAHeaderTheKeyringIsNotAsked) {
  keyring_.put(KeyManager::kKeyringEntry, "whatever");
  EXPECT_EQ(manager_.tryLoadCachedKey(), nullptr);
  // With no header the keyring is never read, which the fake's read counter staying at zero shows.
  EXPECT_EQ(keyring_.readCount(), 0);
}

TEST_F(KeyManagerTest, KeyringFailuresStayQuietExceptWhenStoring) {
  for (const Failure failure : {Failure::unavailable, Failure::denied}) {
    ActiveMasterKey::clear();
    // Failures are switched off during setup each round, so initialize and enableCache succeed and
    // leave an entry behind to fail on.
    keyring_.failAll(Failure::none);
    const auto key = manager_.initialize(Credentials("pw"));
    manager_.enableCache(*key);

    keyring_.failAll(failure);
    ActiveMasterKey::clear();
    // Under either failure, loading, the enabled check and deleting turn into "nothing remembered"
    // or no-ops, unlock still works from the header, and only enableCache throws.
    EXPECT_EQ(manager_.tryLoadCachedKey(), nullptr);
    EXPECT_FALSE(manager_.isCacheEnabled());
    EXPECT_NO_THROW(manager_.clearCache());
    EXPECT_EQ(manager_.unlock(Credentials("pw")).status, UnlockStatus::success);
    EXPECT_THROW(manager_.enableCache(*ActiveMasterKey::get()), platform::SecureStorageException);
    EXPECT_NO_THROW(manager_.lock());
    EXPECT_FALSE(ActiveMasterKey::isUnlocked());
  }
}

TEST_F(KeyManagerTest, CommitNewKeyIgnoresAKeyringThatCannotDelete) {
  manager_.initialize(Credentials("old"));
  // Only removal fails here, and commitNewKey still activates the new key.
  keyring_.failRemoves(Failure::denied);
  auto built = KeyManager::buildKeyAndHeader(Credentials("new"));
  EXPECT_NO_THROW(manager_.commitNewKey(built.key, built.header));
  EXPECT_EQ(ActiveMasterKey::get(), built.key);
}

// --- Asynchronous forms ------------------------------------------------------------

TEST_F(KeyManagerTest, AsyncOperationsRunOnAWorkerAndSignalWhenReady) {
  const auto caller = std::this_thread::get_id();
  std::atomic<int> ready{0};
  std::thread::id worker;
  // Records the thread it runs on and counts its calls.
  auto onReady = [&] {
    worker = std::this_thread::get_id();
    ready.fetch_add(1);
  };

  auto initialized = manager_.initializeAsync(Credentials("pw"), onReady);
  const auto key = initialized.get();
  while (ready.load() < 1) std::this_thread::yield();
  EXPECT_NE(worker, caller);
  EXPECT_EQ(ActiveMasterKey::get(), key);
  EXPECT_TRUE(manager_.isInitialized());

  ActiveMasterKey::clear();
  auto wrong = manager_.unlockAsync(Credentials("nope"), onReady);
  EXPECT_EQ(wrong.get().status, UnlockStatus::wrongCredentials);
  auto right = manager_.unlockAsync(Credentials("pw"), onReady);
  EXPECT_EQ(right.get().status, UnlockStatus::success);
  while (ready.load() < 3) std::this_thread::yield();
  EXPECT_TRUE(ActiveMasterKey::isUnlocked());

  auto header = manager_.readHeader();
  ASSERT_TRUE(header.has_value());
  // The static async forms take no callback and need no manager.
  auto derived = KeyManager::deriveKeyAsync(Credentials("pw"), *header).get();
  EXPECT_EQ(copyOf(*derived), copyOf(*ActiveMasterKey::get()));
  auto built = KeyManager::buildKeyAndHeaderAsync(Credentials("x")).get();
  EXPECT_TRUE(KeyManager::verify(*built.key, built.header));
}

TEST_F(KeyManagerTest, AsyncFailuresArriveThroughTheFuture) {
  KeyManager broken([this] { return dir_.path() / "missing"; }, keyring_);
  std::atomic<bool> ready{false};
  auto future = broken.initializeAsync(Credentials("pw"), [&] { ready = true; });
  // The filesystem error from writing the header is stored in the future and rethrown by get(),
  // and onReady is still called.
  EXPECT_THROW(future.get(), std::filesystem::filesystem_error);
  while (!ready) std::this_thread::yield();
  EXPECT_FALSE(ActiveMasterKey::isUnlocked());
}

}  // namespace
}  // namespace peltrix::crypto
