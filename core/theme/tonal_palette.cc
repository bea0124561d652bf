/*
 * Builds palettes from a given hue and chroma or from a colour's HCT values; the hue goes through
 * sanitizeDegrees and negative chroma becomes zero.
 */
#include "core/theme/tonal_palette.h"

#include "core/theme/color_math.h"

namespace peltrix::theme {

TonalPalette::TonalPalette(double hue, double chroma)
    : hue_(sanitizeDegrees(hue)), chroma_(chroma < 0.0 ? 0.0 : chroma) {}

TonalPalette TonalPalette::fromArgb(Argb argb) {
  return fromHct(Hct::fromArgb(argb));
}

TonalPalette TonalPalette::fromHct(const Hct& hct) {
  return TonalPalette(hct.hue(), hct.chroma());
}

}  // namespace peltrix::theme
