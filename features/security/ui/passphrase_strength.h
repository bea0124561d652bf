// A rough strength estimate of a passphrase, 0..1, from its length and the
// kinds of characters it mixes; the credential screens accept a new
// passphrase from 0.5 on and colour the bar by band. Plain computation with no
// widget, so the screens and their tests share one rule.
#pragma once

#include <string_view>

namespace peltrix::security {

// Length in UTF-16 code units times 0/4/5/6/7 bits for 0..4 character classes
// (a-z, A-Z, 0-9, anything else), over 80, clamped to 0..1.
double estimatePassphraseStrength(std::string_view passphrase);

enum class StrengthBand { weak, fair, strong };

// Below 0.5 weak, below 0.8 fair, else strong.
StrengthBand strengthBand(double strength);

inline constexpr double kMinimumAcceptedStrength = 0.5;

}  // namespace peltrix::security
