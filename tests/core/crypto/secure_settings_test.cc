/*
 * Tests SecureSettingsCodec, which turns a settings JSON object into a file made of a 12-byte
 * nonce, AES-GCM ciphertext and a 16-byte tag. It encrypts with a sub-key derived from the master
 * key by HKDF-SHA256 under a fixed label. Without an explicit key it uses the key in
 * ActiveMasterKey, which the fixture fills before each test and clears after. sealIndependently
 * builds files from the format rules alone, so the codec is checked against the format rather than
 * against itself.
 */
#include "core/crypto/secure_settings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/crypto/crypto_exceptions.h"
#include "core/crypto/primitives.h"

namespace peltrix::crypto {
namespace {

// The label is part of the file format: files written under it must stay readable.
constexpr std::string_view kLabel = "Peltrix settings encryption v1";

// XORs the fill with each index, so different fills give different keys, such as 0x5a and 0x11
// below.
std::shared_ptr<MasterKey> keyOf(std::uint8_t fill) {
  util::SecureBytes bytes(MasterKey::kSize);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(fill ^ i);
  return std::make_shared<MasterKey>(std::move(bytes));
}

// Seals arbitrary plaintext the way the file format says, without the codec.
std::vector<std::uint8_t> sealIndependently(const MasterKey& key, std::string_view plaintext) {
  // Empty salt, the label as info, and 32 output bytes.
  const auto sub = hkdfSha256(key.bytes(), {}, asBytes(kLabel), 32);
  // The nonce is fixed so these files are reproducible; the codec picks a new nonce on each call,
  // as tested below.
  const std::vector<std::uint8_t> nonce = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  auto out = nonce;
  const auto sealed = aesGcmEncrypt(sub, nonce, asBytes(plaintext));
  out.insert(out.end(), sealed.begin(), sealed.end());
  return out;
}

class SecureSettingsCodecTest : public ::testing::Test {
 protected:
  void SetUp() override {
    key_ = keyOf(0x5a);
    ActiveMasterKey::set(key_);
  }
  void TearDown() override { ActiveMasterKey::clear(); }

  std::shared_ptr<MasterKey> key_;
};

TEST_F(SecureSettingsCodecTest, RoundTripsAndUsesAFreshNonceEveryTime) {
  const SettingsMap settings = {{"ai_model", "llama3"},
                                {"ai_use_map_context", false},
                                {"ui_text_scale", 1.25},
                                {"ai_api_key", "sk-ключ-🔑"},
                                {"unknown_future_key", {{"nested", {1, 2, 3}}}}};
  const auto first = SecureSettingsCodec::encrypt(settings);
  const auto second = SecureSettingsCodec::encrypt(settings);
  // Each call picks its own nonce, so both the whole output and its first 12 bytes differ.
  EXPECT_NE(first, second);
  EXPECT_NE(std::vector<std::uint8_t>(first.begin(), first.begin() + 12),
            std::vector<std::uint8_t>(second.begin(), second.begin() + 12));
  // Values of each JSON type used here, non-ASCII text and keys the codec does not know all
  // survive the round trip.
  EXPECT_EQ(SecureSettingsCodec::decrypt(first), settings);
  EXPECT_EQ(SecureSettingsCodec::decrypt(second), settings);
}

TEST_F(SecureSettingsCodecTest, EmptyMapIsThirtyBytes) {
  // An empty object serializes as "{}", 2 bytes, so the file is 12 nonce bytes, 2 ciphertext bytes
  // and 16 tag bytes, 30 in all.
  EXPECT_EQ(SecureSettingsCodec::encrypt(SettingsMap::object()).size(), 30u);
}

TEST_F(SecureSettingsCodecTest, LayoutIsNonceCiphertextTagOfCompactJson) {
  const SettingsMap settings = {{"theme_mode", "dark"}, {"update_auto_check", true}};
  const auto file = SecureSettingsCodec::encrypt(settings);
  const auto sub = hkdfSha256(key_->bytes(), {}, asBytes(kLabel), 32);
  const ByteView bytes(file);
  const auto plain = aesGcmDecrypt(sub, bytes.first(12), bytes.subspan(12));
  ASSERT_TRUE(plain.has_value());
  // The plaintext is compact JSON with no spaces.
  EXPECT_EQ(std::string(plain->begin(), plain->end()),
            R"({"theme_mode":"dark","update_auto_check":true})");
}

TEST_F(SecureSettingsCodecTest, ReadsAFileSealedByTheFormatRules) {
  const auto file = sealIndependently(*key_, R"({"ai_model":"gpt-4o","x":[1,null]})");
  EXPECT_EQ(SecureSettingsCodec::decrypt(file),
            (SettingsMap{{"ai_model", "gpt-4o"}, {"x", {1, nullptr}}}));
}

TEST_F(SecureSettingsCodecTest, FlippingAnyByteMakesDecryptFail) {
  const auto file = SecureSettingsCodec::encrypt(SettingsMap{{"a", 1}});
  for (std::size_t i = 0; i < file.size(); ++i) {
    auto damaged = file;
    damaged[i] ^= 0x40;
    // A change anywhere, the nonce included, raises DecryptionException rather than returning
    // something.
    EXPECT_THROW(SecureSettingsCodec::decrypt(damaged), DecryptionException) << "byte " << i;
  }
}

TEST_F(SecureSettingsCodecTest, RejectsContentThatIsNotASettingsObject) {
  // 27 bytes cannot hold a 12-byte nonce plus a 16-byte tag (28); the other files decrypt
  // correctly but are not a JSON object, are not valid UTF-8 (0xC3 opens a two-byte sequence but
  // 0x28 is not a continuation byte), or, for empty plaintext, are not JSON at all.
  const std::vector<std::pair<const char*, std::vector<std::uint8_t>>> cases = {
      {"too short", std::vector<std::uint8_t>(27, 0)},
      {"array", sealIndependently(*key_, "[1,2]")},
      {"string", sealIndependently(*key_, "\"text\"")},
      {"not json", sealIndependently(*key_, "{\"a\":")},
      {"bad utf-8", sealIndependently(*key_, "{\"a\":\"\xC3\x28\"}")},
      {"empty plaintext", sealIndependently(*key_, "")},
  };
  for (const auto& [name, file] : cases) {
    EXPECT_THROW(SecureSettingsCodec::decrypt(file), DecryptionException) << name;
  }
}

TEST_F(SecureSettingsCodecTest, AnotherKeyCannotRead) {
  const auto file = SecureSettingsCodec::encrypt(SettingsMap{{"a", 1}});
  // The overload with an explicit key uses that key instead of the active one.
  EXPECT_THROW(SecureSettingsCodec::decrypt(file, *keyOf(0x11)), DecryptionException);
  // The sub-key is not the master key itself.
  const ByteView bytes(file);
  // Opening the file directly with the master key must fail, because the file is sealed under the
  // derived sub-key.
  EXPECT_FALSE(aesGcmDecrypt(key_->bytes(), bytes.first(12), bytes.subspan(12)).has_value());
}

TEST_F(SecureSettingsCodecTest, FailsWhileLocked) {
  // The file is made while unlocked so decrypt has real input when it fails for being locked.
  const auto file = SecureSettingsCodec::encrypt(SettingsMap{{"a", 1}});
  // Locked means either an empty slot or a slot whose key is destroyed, and both must give the
  // same CryptoStateException for encrypt and decrypt.
  for (const bool destroyInsteadOfClear : {false, true}) {
    if (destroyInsteadOfClear) {
      ActiveMasterKey::set(keyOf(0x01));
      ActiveMasterKey::get()->destroy();
    } else {
      ActiveMasterKey::clear();
    }
    try {
      SecureSettingsCodec::encrypt(SettingsMap::object());
      FAIL() << "encrypt while locked must throw";
    } catch (const CryptoStateException& e) {
      EXPECT_STREQ(e.what(), "SecureSettingsCodec used while locked");
    }
    try {
      SecureSettingsCodec::decrypt(file);
      FAIL() << "decrypt while locked must throw";
    } catch (const CryptoStateException& e) {
      EXPECT_STREQ(e.what(), "SecureSettingsCodec used while locked");
    }
  }
}

}  // namespace
}  // namespace peltrix::crypto
