// The primitives against published test vectors, so a wrong variant, version,
// parameter order or byte layout fails here rather than in a user's data.
#include "core/crypto/primitives.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/crypto/crypto_exceptions.h"
#include "core/util/secure_bytes.h"

namespace peltrix::crypto {
namespace {

// Two overloads, because results come back either as the secure buffer or as the plain byte type.
std::string hexOf(const util::SecureBytes& bytes) {
  return util::toHex(bytes.data(), bytes.size());
}
std::string hexOf(const Bytes& bytes) {
  return util::toHex(bytes.data(), bytes.size());
}
// An empty string gives an empty vector, which is how the empty salt, info and plaintext below are
// passed.
std::vector<std::uint8_t> unhex(std::string_view hex) {
  return util::fromHex(hex);
}

TEST(Argon2idTest, MatchesRfc9106Section53WithSecretAndAssociatedData) {
  const std::vector<std::uint8_t> password(32, 0x01);
  const std::vector<std::uint8_t> salt(16, 0x02);
  const std::vector<std::uint8_t> secret(8, 0x03);
  const std::vector<std::uint8_t> ad(12, 0x04);
  // The output length is 32 bytes, and the optional secret and associated data are passed
  // explicitly.
  const auto tag = argon2id({.memoryKiB = 32, .iterations = 3, .parallelism = 4}, password, salt,
                            32, secret, ad);
  EXPECT_EQ(hexOf(tag), "0d640df58d78766c08c037a34a8b53c9d01ef0452d75b65eb52520e96b01e659");
}

// Worked number: 16 KiB over 4 lanes is 4 KiB per lane, half the minimum, so both calls must throw
// CryptoException instead of producing a tag.
TEST(Argon2idTest, RejectsParametersArgon2DoesNotAllow) {
  const std::vector<std::uint8_t> salt(16, 0x02);
  // Fewer than 8 KiB per lane, and zero lanes.
  EXPECT_THROW(argon2id({.memoryKiB = 16, .iterations = 1, .parallelism = 4}, {}, salt, 32),
               CryptoException);
  EXPECT_THROW(argon2id({.memoryKiB = 64, .iterations = 1, .parallelism = 0}, {}, salt, 32),
               CryptoException);
}

// One row of the parameter table; each byte field is hex text turned into bytes by unhex, and
// length is the number of output bytes.
struct HkdfCase {
  const char* name;
  const char* ikm;
  const char* salt;
  const char* info;
  std::size_t length;
  const char* okm;
};

class HkdfTest : public ::testing::TestWithParam<HkdfCase> {};

TEST_P(HkdfTest, MatchesRfc5869) {
  const HkdfCase& c = GetParam();
  // The argument order is input key, salt, info, then output length.
  const auto okm = hkdfSha256(unhex(c.ikm), unhex(c.salt), unhex(c.info), c.length);
  EXPECT_EQ(hexOf(okm), c.okm);
}

INSTANTIATE_TEST_SUITE_P(
    Rfc5869, HkdfTest,
    ::testing::Values(
        HkdfCase{
            "case1", "0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b", "000102030405060708090a0b0c",
            "f0f1f2f3f4f5f6f7f8f9", 42,
            "3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf34007208d5b887185865"},
        // The settings sub-key uses an empty salt: this is the case that pins it.
        HkdfCase{"case3_empty_salt_and_info", "0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b", "",
                 "", 42,
                 "8da4e775a563c18f715f802a063c5a31b8a11f5c5ee1879ec3454e5f3c738d2d9d201395faa4b61a9"
                 "6c8"}),
    [](const auto& info) { return std::string(info.param.name); });

// Each byte field is hex text, and the expected output is the ciphertext followed by the tag.
struct GcmCase {
  const char* name;
  const char* key;
  const char* iv;
  const char* plaintext;
  const char* ciphertext;
  const char* tag;
};

class AesGcmTest : public ::testing::TestWithParam<GcmCase> {};

// NIST CAVP gcmEncryptExtIV256.rsp, 96-bit IV, 128-bit tag, no AAD.
INSTANTIATE_TEST_SUITE_P(
    NistCavp, AesGcmTest,
    ::testing::Values(
        GcmCase{"empty_plaintext",
                "b52c505a37d78eda5dd34f20c22540ea1b58963cf8e5bf8ffa85f9f2492505b4",
                "516c33929df5a3284ff463d7", "", "", "bdc1ac884d332457a1d2664f168c76f0"},
        GcmCase{"one_block", "31bdadd96698c204aa9ce1448ea94ae1fb4a9a0b3c9d773b51bb1822666b8f22",
                "0d18e06c7c725ac9e362e1ce", "2db5168e932556f8089a0622981d017d",
                "fa4362189661d163fcd6a56d8bf0405a", "d636ac1bbedd5cc3ee727dc2ab4a9489"}),
    [](const auto& info) { return std::string(info.param.name); });

// The output is the ciphertext with the 16-byte tag appended, so for empty plaintext it is the tag
// alone.
TEST_P(AesGcmTest, EncryptsToCiphertextFollowedByTag) {
  const GcmCase& c = GetParam();
  const auto sealed = aesGcmEncrypt(unhex(c.key), unhex(c.iv), unhex(c.plaintext));
  EXPECT_EQ(hexOf(sealed), std::string(c.ciphertext) + c.tag);
}

// aesGcmDecrypt takes ciphertext and tag joined and returns nullopt, not an exception, on any
// mismatch.
TEST_P(AesGcmTest, DecryptsAndRejectsEveryChangedByte) {
  const GcmCase& c = GetParam();
  const auto key = unhex(c.key);
  const auto iv = unhex(c.iv);
  const auto sealed = unhex(std::string(c.ciphertext) + c.tag);
  const auto plain = aesGcmDecrypt(key, iv, sealed);
  ASSERT_TRUE(plain.has_value());
  EXPECT_EQ(hexOf(*plain), c.plaintext);

  // Covers every ciphertext and tag byte; in the empty case these are only the 16 tag bytes.
  for (std::size_t i = 0; i < sealed.size(); ++i) {
    auto damaged = sealed;
    damaged[i] ^= 0x01;
    EXPECT_FALSE(aesGcmDecrypt(key, iv, damaged).has_value()) << "byte " << i;
  }
  auto otherKey = key;
  // Flips the top bit of the last byte of the 32-byte key.
  otherKey[31] ^= 0x80;
  EXPECT_FALSE(aesGcmDecrypt(otherKey, iv, sealed).has_value());
  auto otherIv = iv;
  otherIv[0] ^= 0x01;
  EXPECT_FALSE(aesGcmDecrypt(key, otherIv, sealed).has_value());
  // Input shorter than one tag (15 bytes) also yields nullopt rather than a throw.
  EXPECT_FALSE(aesGcmDecrypt(key, iv, ByteView(sealed).first(kGcmTagSize - 1)).has_value());
}

// A 16-byte key or a 16-byte nonce each throw CryptoException instead of encrypting.
TEST(AesGcmTest, RefusesKeysAndNoncesOfTheWrongSize) {
  const std::vector<std::uint8_t> key16(16), key32(32), nonce12(12), nonce16(16);
  EXPECT_THROW(aesGcmEncrypt(key16, nonce12, {}), CryptoException);
  EXPECT_THROW(aesGcmEncrypt(key32, nonce16, {}), CryptoException);
}

TEST(Sha256Test, MatchesFips180Examples) {
  EXPECT_EQ(hexOf(sha256(asBytes("abc"))),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // The empty-input case.
  EXPECT_EQ(hexOf(sha256({})), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

TEST(Base64Test, MatchesRfc4648AndRoundTrips) {
  const std::vector<std::pair<std::string, std::string>> cases = {{"", ""},
                                                                  {"f", "Zg=="},
                                                                  {"fo", "Zm8="},
                                                                  {"foo", "Zm9v"},
                                                                  {"foob", "Zm9vYg=="},
                                                                  {"fooba", "Zm9vYmE="},
                                                                  {"foobar", "Zm9vYmFy"}};
  // Encoding must match exactly, padding included, and decoding must give back the original text.
  for (const auto& [plain, encoded] : cases) {
    EXPECT_EQ(base64Encode(asBytes(plain)), encoded);
    const auto decoded = base64Decode(encoded);
    EXPECT_EQ(std::string(decoded.begin(), decoded.end()), plain);
  }
  // 256 bytes are 85 full groups plus one byte, so the encoding ends in "==" and each byte value
  // passes through once.
  std::vector<std::uint8_t> all(256);
  for (int i = 0; i < 256; ++i) all[i] = static_cast<std::uint8_t>(i);
  const auto back = base64Decode(base64Encode(all));
  EXPECT_EQ(std::vector<std::uint8_t>(back.begin(), back.end()), all);
}

TEST(Base64Test, RejectsAnythingButStrictStandardForm) {
  // Each input is rejected for one reason: missing or short padding, a length not a multiple of
  // four, padding in the middle or before data, too much padding, surrounding whitespace, the
  // URL-safe characters '-' and '_', or nonzero unused bits, as in "Zh==" where 'h' carries low
  // bits that the single output byte cannot hold.
  for (const char* bad : {"Zg", "Zg=", "Zm9", "Zg==Zg==", "Z===", "====", "Zm9v\n", " Zm9v", "Zm-v",
                          "Zm_v", "Zh==", "Zm9=", "Zm=v"}) {
    EXPECT_THROW(base64Decode(bad), EncodingException) << bad;
  }
}

}  // namespace
}  // namespace peltrix::crypto
