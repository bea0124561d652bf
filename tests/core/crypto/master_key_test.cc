/*
 * Tests MasterKey, a 32-byte key holder that renders itself as hex and can be destroyed in place,
 * and ActiveMasterKey, the process-wide slot holding a shared key. Clearing the slot destroys the
 * key object, so every shared_ptr holder sees zeros, while replacing the key leaves the old one
 * intact.
 */
#include "core/crypto/master_key.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "core/crypto/crypto_exceptions.h"

namespace peltrix::crypto {
namespace {

// Fills bytes first, first+1 and onward; with 0xe0 the last byte is 0xff, so no value wraps.
std::shared_ptr<MasterKey> keyOf(std::uint8_t first) {
  util::SecureBytes bytes(MasterKey::kSize);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(first + i);
  return std::make_shared<MasterKey>(std::move(bytes));
}

// Also requires the size to still be 32, so destroy must zero the bytes rather than empty the
// buffer.
bool allZero(const MasterKey& key) {
  const auto bytes = key.bytes();
  return bytes.size() == MasterKey::kSize &&
         std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0; });
}

class ActiveMasterKeyTest : public ::testing::Test {
 protected:
  void SetUp() override { ActiveMasterKey::clear(); }
  void TearDown() override { ActiveMasterKey::clear(); }
};

TEST(MasterKeyTest, HexIsLowerCaseTwoDigitsPerByteInOrder) {
  EXPECT_EQ(keyOf(0x00)->hex(), "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");
  EXPECT_EQ(keyOf(0xe0)->hex(), "e0e1e2e3e4e5e6e7e8e9eaebecedeeeff0f1f2f3f4f5f6f7f8f9fafbfcfdfeff");
}

TEST(MasterKeyTest, DestroyWipesTheBytesAndHexThenFails) {
  auto key = keyOf(0x41);
  key->destroy();
  EXPECT_TRUE(key->isDestroyed());
  EXPECT_TRUE(allZero(*key));
  try {
    key->hex();
    FAIL() << "hex() on a destroyed key must throw";
  } catch (const CryptoStateException& e) {
    // After destroy, hex() throws this exact message instead of returning zeros.
    EXPECT_STREQ(e.what(), "MasterKey already destroyed");
  }
}

// Only exactly MasterKey::kSize bytes are accepted; one short, one long and empty each throw.
TEST(MasterKeyTest, RefusesAnyLengthButThirtyTwo) {
  EXPECT_THROW(MasterKey(util::SecureBytes(31)), CryptoException);
  EXPECT_THROW(MasterKey(util::SecureBytes(33)), CryptoException);
  EXPECT_THROW(MasterKey(util::SecureBytes()), CryptoException);
}

TEST_F(ActiveMasterKeyTest, ClearWipesTheKeyEveryHolderSees) {
  auto key = keyOf(0x10);
  ActiveMasterKey::set(key);
  EXPECT_TRUE(ActiveMasterKey::isUnlocked());
  EXPECT_EQ(ActiveMasterKey::get(), key);

  ActiveMasterKey::clear();
  EXPECT_FALSE(ActiveMasterKey::isUnlocked());
  EXPECT_EQ(ActiveMasterKey::get(), nullptr);
  EXPECT_TRUE(key->isDestroyed());
  EXPECT_TRUE(allZero(*key));
}

TEST_F(ActiveMasterKeyTest, ReplacingDoesNotWipeTheOldKey) {
  auto oldKey = keyOf(0x10);
  auto newKey = keyOf(0x20);
  ActiveMasterKey::set(oldKey);
  ActiveMasterKey::set(newKey);
  EXPECT_EQ(ActiveMasterKey::get(), newKey);
  EXPECT_FALSE(oldKey->isDestroyed());
  // The old key still renders its first bytes, 0x10 and 0x11.
  EXPECT_EQ(oldKey->hex().substr(0, 4), "1011");
}

TEST_F(ActiveMasterKeyTest, ADestroyedKeyInTheSlotIsNotUnlocked) {
  auto key = keyOf(0x10);
  ActiveMasterKey::set(key);
  key->destroy();
  // The slot still holds the object, but isUnlocked also requires that it is not destroyed.
  EXPECT_FALSE(ActiveMasterKey::isUnlocked());
}

TEST_F(ActiveMasterKeyTest, ClearOnAnEmptySlotIsHarmless) {
  ActiveMasterKey::clear();
  EXPECT_FALSE(ActiveMasterKey::isUnlocked());
}

}  // namespace
}  // namespace peltrix::crypto
