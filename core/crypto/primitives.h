// The cryptographic building blocks the key manager and the settings codec are
// made of: Argon2id, HKDF-SHA-256, AES-256-GCM, SHA-256 and Base64. Thin,
// checked wrappers over libargon2 and OpenSSL libcrypto.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/util/secure_bytes.h"

namespace peltrix::crypto {

using ByteView = std::span<const std::uint8_t>;
using Bytes = std::vector<std::uint8_t>;

inline constexpr std::size_t kAesKeySize = 32;
inline constexpr std::size_t kGcmNonceSize = 12;
inline constexpr std::size_t kGcmTagSize = 16;

inline ByteView asBytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

struct Argon2Params {
  std::uint32_t memoryKiB = 0;
  std::uint32_t iterations = 0;
  std::uint32_t parallelism = 0;
};

// Argon2id, version 0x13 (RFC 9106). Throws CryptoException when libargon2
// rejects the parameters or cannot allocate the memory.
util::SecureBytes argon2id(const Argon2Params& params, ByteView password, ByteView salt,
                           std::size_t outputLength, ByteView secret = {},
                           ByteView associatedData = {});

// HKDF with HMAC-SHA-256 (RFC 5869), extract and expand.
util::SecureBytes hkdfSha256(ByteView inputKeyMaterial, ByteView salt, ByteView info,
                             std::size_t outputLength);

util::SecureBytes sha256(ByteView data);

// AES-256-GCM with a 96-bit nonce and a 128-bit tag. The result is the
// ciphertext followed by the tag.
Bytes aesGcmEncrypt(ByteView key, ByteView nonce, ByteView plaintext, ByteView associatedData = {});

// Inverse of aesGcmEncrypt. Nothing (rather than an exception) when the input is
// shorter than a tag or authentication fails: callers decide what a wrong key
// means for them.
std::optional<util::SecureBytes> aesGcmDecrypt(ByteView key, ByteView nonce,
                                               ByteView ciphertextAndTag,
                                               ByteView associatedData = {});

// Standard alphabet with padding.
std::string base64Encode(ByteView data);

// Strict standard Base64 with padding; no blanks or line breaks. Throws
// EncodingException otherwise.
util::SecureBytes base64Decode(std::string_view text);

}  // namespace peltrix::crypto
