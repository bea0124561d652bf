// A tonal palette: one hue and one chroma at every tone from black to white.
// Scheme roles pick tones from palettes, so contrast between roles follows
// from tone differences alone.
#pragma once

#include "core/theme/argb.h"
#include "core/theme/hct.h"

namespace peltrix::theme {

class TonalPalette {
 public:
  TonalPalette(double hue, double chroma);
  static TonalPalette fromArgb(Argb argb);
  static TonalPalette fromHct(const Hct& hct);

  // The colour of this hue and chroma at tone t (0 black .. 100 white); where
  // the chroma does not exist at that tone, the most chromatic colour that does.
  Argb tone(double t) const { return solveHct(hue_, chroma_, t); }

  double hue() const { return hue_; }
  double chroma() const { return chroma_; }

 private:
  double hue_;
  double chroma_;
};

}  // namespace peltrix::theme
