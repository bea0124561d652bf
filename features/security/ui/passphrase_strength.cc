/*
 * Scores a passphrase from 0 to 1 and maps the score to a band.
 */
#include "features/security/ui/passphrase_strength.h"

#include <algorithm>
#include <array>

#include "core/util/text.h"

namespace peltrix::security {

double estimatePassphraseStrength(std::string_view passphrase) {
  const size_t length = util::utf16Length(passphrase);
  if (length == 0) return 0.0;
  bool lower = false, upper = false, digit = false, other = false;
  // Classes are judged byte by byte, while length counts UTF-16 units.
  for (const char c : passphrase) {
    if (c >= 'a' && c <= 'z') {
      lower = true;
    } else if (c >= 'A' && c <= 'Z') {
      upper = true;
    } else if (c >= '0' && c <= '9') {
      digit = true;
    } else {
      other = true;  // any byte of a non-ASCII character counts here too
    }
  }
  static constexpr std::array<int, 5> kBitsPerCharacter = {0, 4, 5, 6, 7};
  const int classes = int{lower} + int{upper} + int{digit} + int{other};
  const double strength =
      static_cast<double>(length) * kBitsPerCharacter[static_cast<size_t>(classes)] / 80.0;
  return std::clamp(strength, 0.0, 1.0);
}

StrengthBand strengthBand(double strength) {
  if (strength < 0.5) return StrengthBand::weak;
  if (strength < 0.8) return StrengthBand::fair;
  return StrengthBand::strong;
}

}  // namespace peltrix::security
