// The CAM16 colour appearance model: how a colour looks (lightness, chroma,
// hue) under given viewing conditions, and back. HCT takes its hue and chroma.
#pragma once

#include <array>

#include "core/theme/argb.h"

namespace peltrix::theme {

// The surroundings a colour is judged in, with everything that depends only on
// them precomputed.
struct ViewingConditions {
  // The standard conditions: D65 white, adapting luminance of a 200 lux scene
  // (about 11.7 cd/m²), a mid-grey background of L* 50, average surround, and
  // no assumption that the illuminant is discounted.
  static const ViewingConditions& standard();

  static ViewingConditions make(const Xyz& whitePoint, double adaptingLuminance,
                                double backgroundLstar, double surround,
                                bool discountingIlluminant);

  double n = 0.0;                // background relative luminance Yb / Yw
  double aw = 0.0;               // achromatic response of the white
  double nbb = 0.0;              // background brightness induction
  double ncb = 0.0;              // chromatic brightness induction
  double c = 0.0;                // impact of surround
  double nc = 0.0;               // chromatic induction
  double fl = 0.0;               // luminance-level adaptation factor
  double flRoot = 0.0;           // fl^0.25
  double z = 0.0;                // base exponential nonlinearity
  std::array<double, 3> rgbD{};  // per-channel degree-of-adaptation gains
};

class Cam16 {
 public:
  static Cam16 fromArgb(Argb argb,
                        const ViewingConditions& conditions = ViewingConditions::standard());
  static Cam16 fromXyz(const Xyz& xyz,
                       const ViewingConditions& conditions = ViewingConditions::standard());
  // From lightness J, chroma C and hue angle h (degrees).
  static Cam16 fromJch(double j, double c, double h,
                       const ViewingConditions& conditions = ViewingConditions::standard());

  double hue() const { return hue_; }
  double chroma() const { return chroma_; }
  double j() const { return j_; }
  double q() const { return q_; }
  double m() const { return m_; }
  double s() const { return s_; }

  // Coordinates of the CAM16-UCS uniform space, for colour differences.
  double jstar() const { return jstar_; }
  double astar() const { return astar_; }
  double bstar() const { return bstar_; }
  double distance(const Cam16& other) const;

  // The colour these appearance values describe under the given conditions;
  // may lie outside the sRGB gamut.
  Xyz toXyz(const ViewingConditions& conditions = ViewingConditions::standard()) const;
  Argb toArgb(const ViewingConditions& conditions = ViewingConditions::standard()) const;

 private:
  Cam16(double hue, double chroma, double j, double q, double m, double s, double jstar,
        double astar, double bstar);

  double hue_;
  double chroma_;
  double j_;
  double q_;
  double m_;
  double s_;
  double jstar_;
  double astar_;
  double bstar_;
};

}  // namespace peltrix::theme
