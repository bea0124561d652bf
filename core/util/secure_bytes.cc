/*
 * Wipes memory through OpenSSL's cleanse routine and compares SecureBytes in time that does not
 * depend on where the bytes differ. It also fills buffers from OpenSSL's random generator and
 * converts bytes to and from hexadecimal text.
 */
#include "core/util/secure_bytes.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <stdexcept>

namespace peltrix::util {

void secureWipe(void* data, size_t size) {
  OPENSSL_cleanse(data, size);
}

void secureWipe(std::string& text) {
  if (!text.empty()) OPENSSL_cleanse(text.data(), text.size());
  text.clear();
}

bool SecureBytes::operator==(const SecureBytes& other) const {
  // Lengths are compared first, so only buffers of equal length reach CRYPTO_memcmp.
  return bytes_.size() == other.bytes_.size() &&
         CRYPTO_memcmp(bytes_.data(), other.bytes_.data(), bytes_.size()) == 0;
}

SecureBytes secureRandomBytes(size_t size) {
  SecureBytes out(size);
  if (size > 0 && RAND_bytes(out.data(), static_cast<int>(size)) != 1) {
    throw std::runtime_error("secure random source failed");
  }
  return out;
}

std::string toHex(const uint8_t* data, size_t size) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out(size * 2, '0');
  for (size_t i = 0; i < size; ++i) {
    // The high nibble comes first: 0x3A gives "3a".
    out[2 * i] = digits[data[i] >> 4];
    out[2 * i + 1] = digits[data[i] & 0x0F];
  }
  return out;
}

std::vector<uint8_t> fromHex(std::string_view hex) {
  // Either case of digit is accepted, so "0A" and "0a" both give 0x0A. Odd length or any other
  // character throws.
  if (hex.size() % 2 != 0) throw std::invalid_argument("hex text of odd length");
  const auto value = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    throw std::invalid_argument("not a hex digit");
  };
  std::vector<uint8_t> out(hex.size() / 2);
  for (size_t i = 0; i < out.size(); ++i) {
    out[i] = static_cast<uint8_t>(value(hex[2 * i]) << 4 | value(hex[2 * i + 1]));
  }
  return out;
}

}  // namespace peltrix::util
