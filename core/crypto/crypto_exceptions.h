// Failures raised by key derivation, the master key and the settings codec. The
// messages are the texts the rest of the program shows or matches on.
#pragma once

#include <stdexcept>
#include <string>

namespace peltrix::crypto {

class CryptoException : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// An operation was called in a state that does not allow it, such as using a
// destroyed key or encrypting settings while locked.
class CryptoStateException : public CryptoException {
 public:
  using CryptoException::CryptoException;
};

// Ciphertext that is too short, fails authentication or does not decode to
// what was expected.
class DecryptionException : public CryptoException {
 public:
  using CryptoException::CryptoException;
};

// Malformed input to a codec, such as text that is not standard Base64.
class EncodingException : public CryptoException {
 public:
  using CryptoException::CryptoException;
};

inline constexpr const char* kMasterKeyDestroyedMessage = "MasterKey already destroyed";
inline constexpr const char* kCodecLockedMessage = "SecureSettingsCodec used while locked";

}  // namespace peltrix::crypto
