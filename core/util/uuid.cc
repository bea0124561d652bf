#include "core/util/uuid.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

#include "core/util/secure_bytes.h"

namespace peltrix::util {

namespace {

// An import names tens of thousands of entities; asking the random source
// once per identifier, and building it through a dozen temporary strings,
// was a tenth of converting a large file. Random bytes are drawn for many
// identifiers at once instead. The bytes are no secret (they become
// identifiers), but a forked child must never hand out the identifiers its
// parent will, so the store is dropped in any process other than the one
// that filled it.
class RandomStore {
 public:
  const std::uint8_t* take16() {
    const pid_t pid = getpid();
    if (used_ == kBytes || pid != owner_) {
      const SecureBytes fresh = secureRandomBytes(kBytes);
      std::copy(fresh.begin(), fresh.end(), bytes_.begin());
      used_ = 0;
      owner_ = pid;
    }
    const std::uint8_t* out = bytes_.data() + used_;
    used_ += 16;
    return out;
  }

 private:
  static constexpr std::size_t kBytes = 16 * 32;
  std::array<std::uint8_t, kBytes> bytes_{};
  std::size_t used_ = kBytes;
  pid_t owner_ = 0;
};

}  // namespace

std::string uuidV4() {
  thread_local RandomStore store;
  std::uint8_t random[16];
  std::copy_n(store.take16(), 16, random);
  random[6] = static_cast<uint8_t>((random[6] & 0x0F) | 0x40);  // version 4
  random[8] = static_cast<uint8_t>((random[8] & 0x3F) | 0x80);  // RFC 4122 variant
  static constexpr char digits[] = "0123456789abcdef";
  std::string out(36, '-');
  std::size_t at = 0;
  for (std::size_t i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) ++at;  // the dashes
    out[at++] = digits[random[i] >> 4];
    out[at++] = digits[random[i] & 0x0F];
  }
  return out;
}

}  // namespace peltrix::util
