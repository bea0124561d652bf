// HCT: hue and chroma from CAM16, tone from CIE L*. Tone alone decides
// luminance, so two colours whose tones differ enough contrast whatever their
// hues; that is what makes tonal palettes and accessible schemes possible.
#pragma once

#include "core/theme/argb.h"

namespace peltrix::theme {

// The sRGB colour with the given hue (degrees), tone (0..100) and the given
// chroma, or, where that chroma lies outside the gamut at this hue and tone,
// the most chromatic one that exists. Tone and hue are kept as asked, up to
// 8-bit rounding.
Argb solveHct(double hue, double chroma, double tone);

class Hct {
 public:
  // The nearest real colour to the request (see solveHct); the accessors then
  // describe that colour, so chroma() may come out lower than asked.
  static Hct from(double hue, double chroma, double tone);
  static Hct fromArgb(Argb argb);

  double hue() const { return hue_; }
  double chroma() const { return chroma_; }
  double tone() const { return tone_; }
  Argb toArgb() const { return argb_; }

  Hct withHue(double hue) const { return from(hue, chroma_, tone_); }
  Hct withChroma(double chroma) const { return from(hue_, chroma, tone_); }
  Hct withTone(double tone) const { return from(hue_, chroma_, tone); }

 private:
  explicit Hct(Argb argb);

  double hue_ = 0.0;
  double chroma_ = 0.0;
  double tone_ = 0.0;
  Argb argb_ = 0xFF000000u;
};

}  // namespace peltrix::theme
