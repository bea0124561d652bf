#include "core/crypto/master_key.h"

#include <openssl/crypto.h>

#include <mutex>
#include <utility>

#include "core/crypto/crypto_exceptions.h"

namespace peltrix::crypto {

MasterKey::MasterKey(util::SecureBytes bytes) : bytes_(std::move(bytes)) {
  if (bytes_.size() != kSize) {
    throw CryptoException("A master key has exactly 32 bytes");
  }
}

std::string MasterKey::hex() const {
  if (destroyed_) throw CryptoStateException(kMasterKeyDestroyedMessage);
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(kSize * 2);
  for (std::uint8_t b : bytes_) {
    out += kDigits[b >> 4];
    out += kDigits[b & 0x0F];
  }
  return out;
}

void MasterKey::destroy() {
  OPENSSL_cleanse(bytes_.data(), bytes_.size());
  destroyed_ = true;
}

namespace {

// Derivations finish on worker threads and may publish their key from there,
// so the slot itself is guarded; the key it points to is used on one thread.
struct Slot {
  std::mutex mutex;
  std::shared_ptr<MasterKey> key;
};

Slot& slot() {
  static Slot instance;
  return instance;
}

}  // namespace

std::shared_ptr<MasterKey> ActiveMasterKey::get() {
  std::lock_guard lock(slot().mutex);
  return slot().key;
}

void ActiveMasterKey::set(std::shared_ptr<MasterKey> key) {
  std::lock_guard lock(slot().mutex);
  slot().key = std::move(key);
}

void ActiveMasterKey::clear() {
  std::shared_ptr<MasterKey> old;
  {
    std::lock_guard lock(slot().mutex);
    old = std::move(slot().key);
    slot().key.reset();
  }
  if (old) old->destroy();
}

bool ActiveMasterKey::isUnlocked() {
  std::lock_guard lock(slot().mutex);
  return slot().key && !slot().key->isDestroyed();
}

}  // namespace peltrix::crypto
