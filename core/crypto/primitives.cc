/*
 * Wraps libargon2 and OpenSSL into the byte-level primitives the key code builds on: Argon2id,
 * HKDF-SHA-256, SHA-256, AES-256-GCM with the tag appended to the ciphertext, and a strict Base64
 * codec. Sizes are checked before they reach the C APIs, which take 32-bit or int lengths.
 * Failures throw CryptoException, or EncodingException for Base64. Decryption instead returns
 * nothing, so a wrong key is an ordinary outcome. Derived keys, digests and plaintexts come back
 * as SecureBytes, while ciphertext is plain Bytes.
 */
#include "core/crypto/primitives.h"

#include <argon2.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/params.h>

#include <array>
#include <limits>
#include <memory>

#include "core/crypto/crypto_exceptions.h"

namespace peltrix::crypto {
namespace {

// libargon2 and OpenSSL take non-const pointers for inputs they only read.
std::uint8_t* mutablePtr(ByteView bytes) {
  // An empty view is passed as nullptr, matching the zero length given beside it.
  return bytes.empty() ? nullptr : const_cast<std::uint8_t*>(bytes.data());
}

// Argon2's context length fields are 32-bit. A longer input would be cut short silently by the
// cast, so it throws and names the input instead.
std::uint32_t checkedLength(std::size_t length, const char* what) {
  if (length > std::numeric_limits<std::uint32_t>::max()) {
    throw CryptoException(std::string(what) + " is too long");
  }
  return static_cast<std::uint32_t>(length);
}

// The EVP update calls take int lengths. Anything above INT_MAX throws rather than wrapping to a
// negative count.
int checkedInt(std::size_t length) {
  if (length > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
    throw CryptoException("Input too large for AES-GCM");
  }
  return static_cast<int>(length);
}

struct CipherCtxDeleter {
  void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxDeleter>;

void checkGcmInputs(ByteView key, ByteView nonce) {
  if (key.size() != kAesKeySize) throw CryptoException("AES-256-GCM needs a 32-byte key");
  if (nonce.size() != kGcmNonceSize) throw CryptoException("AES-256-GCM needs a 12-byte nonce");
}

// The cipher is chosen first, then the nonce length is set, then key and nonce are loaded. The
// length has to be known before the nonce is read. `encrypt` picks the direction.
CipherCtx newGcmContext(ByteView key, ByteView nonce, bool encrypt) {
  CipherCtx ctx(EVP_CIPHER_CTX_new());
  if (!ctx) throw CryptoException("Could not create a cipher context");
  int ok = EVP_CipherInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr, encrypt);
  ok = ok && EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(nonce.size()),
                                 nullptr);
  ok = ok && EVP_CipherInit_ex(ctx.get(), nullptr, nullptr, key.data(), nonce.data(), encrypt);
  if (!ok) throw CryptoException("Could not initialise AES-256-GCM");
  return ctx;
}

constexpr char kBase64Alphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Maps a character of the standard alphabet to its 6-bit value. '=', '-', '_', whitespace and
// every other character give -1.
int base64Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

util::SecureBytes argon2id(const Argon2Params& params, ByteView password, ByteView salt,
                           std::size_t outputLength, ByteView secret, ByteView associatedData) {
  util::SecureBytes out(outputLength);
  argon2_context ctx{};
  ctx.out = out.data();
  ctx.outlen = checkedLength(outputLength, "Argon2 output");
  ctx.pwd = mutablePtr(password);
  ctx.pwdlen = checkedLength(password.size(), "Argon2 password");
  ctx.salt = mutablePtr(salt);
  ctx.saltlen = checkedLength(salt.size(), "Argon2 salt");
  ctx.secret = mutablePtr(secret);
  ctx.secretlen = checkedLength(secret.size(), "Argon2 secret");
  ctx.ad = mutablePtr(associatedData);
  ctx.adlen = checkedLength(associatedData.size(), "Argon2 associated data");
  ctx.t_cost = params.iterations;
  ctx.m_cost = params.memoryKiB;
  ctx.lanes = params.parallelism;
  // Lanes are independent within a pass; one thread per lane is what the
  // parallelism parameter is for. The result does not depend on it.
  ctx.threads = params.parallelism;
  // Version 1.3 is set explicitly, so the derived key does not depend on the library's default.
  ctx.version = ARGON2_VERSION_13;
  ctx.flags = ARGON2_DEFAULT_FLAGS;
  // Parameters the library rejects, such as too little memory for the lane count, come back as an
  // error code and are reported with the library's message.
  const int rc = argon2_ctx(&ctx, Argon2_id);
  if (rc != ARGON2_OK) {
    throw CryptoException(std::string("Argon2id failed: ") + argon2_error_message(rc));
  }
  return out;
}

util::SecureBytes hkdfSha256(ByteView inputKeyMaterial, ByteView salt, ByteView info,
                             std::size_t outputLength) {
  // The fetched KDF is released once the context exists, because the context holds its own
  // reference.
  EVP_KDF* kdf = EVP_KDF_fetch(nullptr, OSSL_KDF_NAME_HKDF, nullptr);
  if (kdf == nullptr) throw CryptoException("HKDF is not available");
  EVP_KDF_CTX* ctx = EVP_KDF_CTX_new(kdf);
  EVP_KDF_free(kdf);
  if (ctx == nullptr) throw CryptoException("Could not create an HKDF context");

  // The name must be a mutable array because the constructor takes char*. A size of 0 lets OpenSSL
  // measure the string itself.
  char digest[] = "SHA256";
  // Five slots: digest, key, optional salt, optional info and the end marker.
  std::array<OSSL_PARAM, 5> params{};
  std::size_t n = 0;
  params[n++] = OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0);
  params[n++] = OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, mutablePtr(inputKeyMaterial),
                                                  inputKeyMaterial.size());
  // An absent salt is the RFC's "string of HashLen zeros"; OpenSSL wants it left out
  // rather than given as an empty string.
  if (!salt.empty()) {
    params[n++] =
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, mutablePtr(salt), salt.size());
  }
  if (!info.empty()) {
    params[n++] =
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, mutablePtr(info), info.size());
  }
  params[n] = OSSL_PARAM_construct_end();

  util::SecureBytes out(outputLength);
  // HKDF-SHA-256 cannot expand past 255 * 32 = 8160 bytes. A larger outputLength fails here and
  // becomes the exception.
  const int ok = EVP_KDF_derive(ctx, out.data(), out.size(), params.data());
  EVP_KDF_CTX_free(ctx);
  if (ok != 1) throw CryptoException("HKDF-SHA-256 failed");
  return out;
}

util::SecureBytes sha256(ByteView data) {
  util::SecureBytes out(32);
  unsigned int length = 0;
  // Both the return code and the written length (32) are checked.
  if (EVP_Digest(data.data(), data.size(), out.data(), &length, EVP_sha256(), nullptr) != 1 ||
      length != out.size()) {
    throw CryptoException("SHA-256 failed");
  }
  return out;
}

Bytes aesGcmEncrypt(ByteView key, ByteView nonce, ByteView plaintext, ByteView associatedData) {
  checkGcmInputs(key, nonce);
  CipherCtx ctx = newGcmContext(key, nonce, true);
  int length = 0;
  // Associated data must go in before any plaintext. It is fed with a null output buffer and
  // skipped when empty.
  if (!associatedData.empty() &&
      EVP_EncryptUpdate(ctx.get(), nullptr, &length, associatedData.data(),
                        checkedInt(associatedData.size())) != 1) {
    throw CryptoException("AES-256-GCM encryption failed");
  }
  // Ciphertext followed by the tag. For example, a 5-byte plaintext gives 21 bytes, with the tag
  // starting at offset 5.
  Bytes out(plaintext.size() + kGcmTagSize);
  int written = 0;
  if (!plaintext.empty() && EVP_EncryptUpdate(ctx.get(), out.data(), &written, plaintext.data(),
                                              checkedInt(plaintext.size())) != 1) {
    throw CryptoException("AES-256-GCM encryption failed");
  }
  int finalLength = 0;
  // GCM adds no padding, so Final must leave the total at the plaintext length. Only then is the
  // tag written into the last kGcmTagSize bytes.
  if (EVP_EncryptFinal_ex(ctx.get(), out.data() + written, &finalLength) != 1 ||
      static_cast<std::size_t>(written + finalLength) != plaintext.size() ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(kGcmTagSize),
                          out.data() + plaintext.size()) != 1) {
    throw CryptoException("AES-256-GCM encryption failed");
  }
  return out;
}

std::optional<util::SecureBytes> aesGcmDecrypt(ByteView key, ByteView nonce,
                                               ByteView ciphertextAndTag, ByteView associatedData) {
  checkGcmInputs(key, nonce);
  // Input shorter than a tag cannot authenticate, so it returns nothing without throwing. An input
  // of exactly one tag decrypts to an empty plaintext if the tag matches.
  if (ciphertextAndTag.size() < kGcmTagSize) return std::nullopt;
  const std::size_t cipherLength = ciphertextAndTag.size() - kGcmTagSize;
  CipherCtx ctx = newGcmContext(key, nonce, false);
  int length = 0;
  if (!associatedData.empty() &&
      EVP_DecryptUpdate(ctx.get(), nullptr, &length, associatedData.data(),
                        checkedInt(associatedData.size())) != 1) {
    return std::nullopt;
  }
  util::SecureBytes out(cipherLength);
  int written = 0;
  if (cipherLength > 0 &&
      EVP_DecryptUpdate(ctx.get(), out.data(), &written, ciphertextAndTag.data(),
                        checkedInt(cipherLength)) != 1) {
    return std::nullopt;
  }
  std::array<std::uint8_t, kGcmTagSize> tag{};
  std::copy(ciphertextAndTag.begin() + static_cast<std::ptrdiff_t>(cipherLength),
            ciphertextAndTag.end(), tag.begin());
  // The expected tag has to be set before Final, which is where it is compared.
  if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(tag.size()),
                          tag.data()) != 1) {
    return std::nullopt;
  }
  int finalLength = 0;
  if (EVP_DecryptFinal_ex(ctx.get(), out.data() + written, &finalLength) != 1) {
    return std::nullopt;  // authentication failed; `out` is wiped on the way out
  }
  return out;
}

std::string base64Encode(ByteView data) {
  std::string out;
  // Each started 3-byte group becomes 4 characters. For example, 32 bytes make 11 groups, which is
  // 44 characters.
  out.reserve((data.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= data.size(); i += 3) {
    const std::uint32_t v = (data[i] << 16) | (data[i + 1] << 8) | data[i + 2];
    out += kBase64Alphabet[(v >> 18) & 63];
    out += kBase64Alphabet[(v >> 12) & 63];
    out += kBase64Alphabet[(v >> 6) & 63];
    out += kBase64Alphabet[v & 63];
  }
  // A tail of one byte gives two characters plus "==". A tail of two bytes gives three characters
  // plus "=".
  const std::size_t rest = data.size() - i;
  if (rest == 1) {
    const std::uint32_t v = data[i] << 16;
    out += kBase64Alphabet[(v >> 18) & 63];
    out += kBase64Alphabet[(v >> 12) & 63];
    out += "==";
  } else if (rest == 2) {
    const std::uint32_t v = (data[i] << 16) | (data[i + 1] << 8);
    out += kBase64Alphabet[(v >> 18) & 63];
    out += kBase64Alphabet[(v >> 12) & 63];
    out += kBase64Alphabet[(v >> 6) & 63];
    out += '=';
  }
  return out;
}

util::SecureBytes base64Decode(std::string_view text) {
  // Whitespace and dropped padding are not accepted. Every valid text is a whole number of
  // 4-character groups.
  if (text.size() % 4 != 0) throw EncodingException("Invalid Base64 length");
  std::size_t padding = 0;
  // The padding is counted from the last two characters. For "QQ==" it is 2, so the output has 4 /
  // 4 * 3 - 2 = 1 byte.
  if (!text.empty() && text.back() == '=') padding = text[text.size() - 2] == '=' ? 2 : 1;
  util::SecureBytes out(text.size() / 4 * 3 - padding);
  std::size_t o = 0;
  for (std::size_t i = 0; i < text.size(); i += 4) {
    const bool last = i + 4 == text.size();
    std::uint32_t v = 0;
    for (std::size_t k = 0; k < 4; ++k) {
      const char c = text[i + k];
      int d = 0;
      // '=' reads as zero only in the final group's last `padding` positions. Anywhere else it
      // reaches base64Value and throws, as in "QQ=A", whose padding count is 0.
      if (c == '=' && last && k >= 4 - padding) {
        d = 0;
      } else {
        d = base64Value(c);
        if (d < 0) throw EncodingException("Invalid Base64 character");
      }
      v = (v << 6) | static_cast<std::uint32_t>(d);
    }
    // Canonical form only: the bits that padding hides must be zero, or two
    // different texts would decode to the same bytes.
    if ((last && padding == 1 && (v & 0xFF) != 0) || (last && padding == 2 && (v & 0xFFFF) != 0)) {
      throw EncodingException("Invalid Base64 padding");
    }
    // The final group yields 3 - padding bytes. For "QQ==", v is 0x410000, whose low 16 bits are
    // zero, so it passes the canonical check and gives the single byte 0x41.
    const std::size_t count = last ? 3 - padding : 3;
    for (std::size_t k = 0; k < count; ++k) {
      out[o++] = static_cast<std::uint8_t>((v >> (16 - 8 * k)) & 0xFF);
    }
  }
  return out;
}

}  // namespace peltrix::crypto
