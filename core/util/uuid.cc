#include "core/util/uuid.h"

#include "core/util/secure_bytes.h"

namespace peltrix::util {

std::string uuidV4() {
  SecureBytes random = secureRandomBytes(16);
  random[6] = static_cast<uint8_t>((random[6] & 0x0F) | 0x40);  // version 4
  random[8] = static_cast<uint8_t>((random[8] & 0x3F) | 0x80);  // RFC 4122 variant
  const std::string hex = toHex(random.data(), random.size());
  return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" +
         hex.substr(16, 4) + "-" + hex.substr(20, 12);
}

}  // namespace peltrix::util
