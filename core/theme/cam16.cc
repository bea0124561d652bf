/*
 * Converts colours between CIE XYZ (or ARGB through xyzFromArgb) and CAM16 appearance values, and
 * back again. ViewingConditions::make turns a white point, adapting luminance, background and
 * surround into factors that fromXyz, fromJch and toXyz all read; standard() builds one such set
 * once and reuses it. fromXyz runs the forward chain: CAT16 cone space, per-channel adaptation
 * gains, nonlinear compression, then opponent a and b, hue, J, Q, chroma, M, s and the CAM16-UCS
 * coordinates. toXyz runs the same chain backwards from hue, chroma and J, so it has to be given
 * the conditions the Cam16 was made with to return the original colour.
 */
#include "core/theme/cam16.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/theme/color_math.h"

namespace peltrix::theme {

namespace {

// CAT16: XYZ to the sharpened cone space in which chromatic adaptation happens.
constexpr Matrix3 kCat16 = {{{0.401288, 0.650173, -0.051461},
                             {-0.250268, 1.204414, 0.045854},
                             {-0.002079, 0.048952, 0.953127}}};

// Built on the first call and kept in a function-local static, which C++ initialises exactly once
// even if several threads call at the same time; only toXyz uses it.
const Matrix3& cat16Inverse() {
  static const Matrix3 inverse = invert(kCat16);
  return inverse;
}

// Post-adaptation compression of one channel. The model's constant +0.1 is left
// out here and the matching -0.305 is left out of the achromatic response: the
// two cancel in A, a and b, and reappear only as +0.305 in the chroma term.
double compress(double fl, double channel) {
  const double x = std::pow(fl * std::fabs(channel) / 100.0, 0.42);
  // The result keeps the channel's sign, and its magnitude stays below 400 because x / (x + 27.13)
  // < 1. For example, fl · |channel| / 100 = 1 gives x = 1 and a result of 400 / 28.13 ≈ 14.22.
  return signOf(channel) * 400.0 * x / (x + 27.13);
}

double decompress(double fl, double adapted) {
  const double magnitude = std::fabs(adapted);
  if (magnitude >= 400.0) {
    // Beyond the asymptote: no real stimulus produces this response.
    return signOf(adapted) * std::numeric_limits<double>::infinity();
  }
  // Solves the compression for x. With adapted = 14.22 the base is about 1, so the return is 100 /
  // fl, which is the channel the compress example started from.
  const double base = 27.13 * magnitude / (400.0 - magnitude);
  return signOf(adapted) * 100.0 / fl * std::pow(base, 1.0 / 0.42);
}

// A hue-dependent weight on chroma. Because cos lies in [-1, 1], the value stays between 0.7 and
// 1.2; hue 0 gives 0.25 · (cos 2 + 3.8) ≈ 0.85.
double eccentricity(double hueDegrees) {
  return 0.25 * (std::cos(hueDegrees * kPi / 180.0 + 2.0) + 3.8);
}

}  // namespace

ViewingConditions ViewingConditions::make(const Xyz& whitePoint, double adaptingLuminance,
                                          double backgroundLstar, double surround,
                                          bool discountingIlluminant) {
  ViewingConditions vc;
  const double la = adaptingLuminance;
  // A background of L* 0 would make n zero and the induction factors infinite.
  const double yb = yFromLstar(std::max(0.1, backgroundLstar));

  // Surround 0 to 2 maps f to 0.8 to 1.0, and c is interpolated piecewise. Surround 2 gives f =
  // 1.0 and c = 0.59 + 0.1 · 1 = 0.69; surround 0 gives c = 0.525.
  const double f = 0.8 + surround / 10.0;
  vc.c = f >= 0.9 ? 0.59 + (0.69 - 0.59) * ((f - 0.9) * 10.0)
                  : 0.525 + (0.59 - 0.525) * ((f - 0.8) * 10.0);
  vc.nc = f;

  // The clamp keeps each rgbD gain between no correction (d = 0, gain 1) and full correction (d =
  // 1, gain Yw divided by the white's cone response).
  double d = discountingIlluminant ? 1.0 : f * (1.0 - (1.0 / 3.6) * std::exp((-la - 42.0) / 92.0));
  d = std::clamp(d, 0.0, 1.0);

  const Vec3 rgbW = multiply(kCat16, whitePoint);
  for (int i = 0; i < 3; ++i) {
    vc.rgbD[i] = d * (whitePoint[1] / rgbW[i]) + 1.0 - d;
  }

  const double k = 1.0 / (5.0 * la + 1.0);
  const double k4 = k * k * k * k;
  // k4 falls toward 0 as la grows, so the cube-root term outweighs the linear term under bright
  // adaptation.
  vc.fl = 0.2 * k4 * (5.0 * la) + 0.1 * (1.0 - k4) * (1.0 - k4) * std::cbrt(5.0 * la);
  vc.flRoot = std::pow(vc.fl, 0.25);

  vc.n = yb / whitePoint[1];
  vc.z = 1.48 + std::sqrt(vc.n);
  vc.nbb = 0.725 / std::pow(vc.n, 0.2);
  vc.ncb = vc.nbb;

  // The white passes through the same gains and compression that fromXyz applies to samples, so aw
  // is the response that J = 100 is measured against.
  Vec3 adaptedW{};
  for (int i = 0; i < 3; ++i) {
    adaptedW[i] = compress(vc.fl, vc.rgbD[i] * rgbW[i]);
  }
  vc.aw = (2.0 * adaptedW[0] + adaptedW[1] + 0.05 * adaptedW[2]) * vc.nbb;
  return vc;
}

const ViewingConditions& ViewingConditions::standard() {
  static const ViewingConditions conditions = [] {
    const double adaptingLuminance = 200.0 / kPi * yFromLstar(50.0) / 100.0;
    return make(kWhitePointD65, adaptingLuminance, 50.0, 2.0, false);
  }();
  return conditions;
}

Cam16::Cam16(double hue, double chroma, double j, double q, double m, double s, double jstar,
             double astar, double bstar)
    : hue_(hue),
      chroma_(chroma),
      j_(j),
      q_(q),
      m_(m),
      s_(s),
      jstar_(jstar),
      astar_(astar),
      bstar_(bstar) {}

Cam16 Cam16::fromArgb(Argb argb, const ViewingConditions& conditions) {
  return fromXyz(xyzFromArgb(argb), conditions);
}

Cam16 Cam16::fromXyz(const Xyz& xyz, const ViewingConditions& vc) {
  const Vec3 cone = multiply(kCat16, xyz);
  Vec3 adapted{};
  for (int i = 0; i < 3; ++i) {
    adapted[i] = compress(vc.fl, vc.rgbD[i] * cone[i]);
  }
  const double r = adapted[0];
  const double g = adapted[1];
  const double b = adapted[2];

  const double a = (11.0 * r - 12.0 * g + b) / 11.0;
  const double bb = (r + g - 2.0 * b) / 9.0;
  const double hue = sanitizeDegrees(std::atan2(bb, a) * 180.0 / kPi);

  const double achromatic = (2.0 * r + g + 0.05 * b) * vc.nbb;
  // A response of zero or below gives J = 0 and never reaches a fractional power of a negative
  // number; a response equal to aw gives J = 100.
  const double j = achromatic > 0.0 ? 100.0 * std::pow(achromatic / vc.aw, vc.c * vc.z) : 0.0;
  const double q = 4.0 / vc.c * std::sqrt(j / 100.0) * (vc.aw + 4.0) * vc.flRoot;

  const double t = (50000.0 / 13.0 * vc.nc * vc.ncb * eccentricity(hue) * std::hypot(a, bb)) /
                   (r + g + 1.05 * b + 0.305);
  // The max stops a negative t from reaching the fractional power 0.9.
  const double alpha =
      std::pow(std::max(0.0, t), 0.9) * std::pow(1.64 - std::pow(0.29, vc.n), 0.73);
  const double chroma = alpha * std::sqrt(j / 100.0);
  const double m = chroma * vc.flRoot;
  const double s = q > 0.0 ? 100.0 * std::sqrt(m / q) : 0.0;

  const double jstar = 1.7 * j / (1.0 + 0.007 * j);
  const double mstar = std::log1p(0.0228 * m) / 0.0228;
  const double hueRad = hue * kPi / 180.0;
  return Cam16(hue, chroma, j, q, m, s, jstar, mstar * std::cos(hueRad), mstar * std::sin(hueRad));
}

Cam16 Cam16::fromJch(double j, double c, double h, const ViewingConditions& vc) {
  const double hue = sanitizeDegrees(h);
  const double q = 4.0 / vc.c * std::sqrt(j / 100.0) * (vc.aw + 4.0) * vc.flRoot;
  const double m = c * vc.flRoot;
  const double s = q > 0.0 ? 100.0 * std::sqrt(m / q) : 0.0;
  const double jstar = 1.7 * j / (1.0 + 0.007 * j);
  const double mstar = std::log1p(0.0228 * m) / 0.0228;
  const double hueRad = hue * kPi / 180.0;
  return Cam16(hue, c, j, q, m, s, jstar, mstar * std::cos(hueRad), mstar * std::sin(hueRad));
}

double Cam16::distance(const Cam16& other) const {
  const double dj = jstar_ - other.jstar_;
  const double da = astar_ - other.astar_;
  const double db = bstar_ - other.bstar_;
  // The CAM16-UCS difference formula compresses the Euclidean distance.
  return 1.41 * std::pow(std::sqrt(dj * dj + da * da + db * db), 0.63);
}

Xyz Cam16::toXyz(const ViewingConditions& vc) const {
  // Zero chroma or zero J gives alpha 0 and avoids computing 0 / 0.
  const double alpha = (chroma_ == 0.0 || j_ == 0.0) ? 0.0 : chroma_ / std::sqrt(j_ / 100.0);
  const double t = std::pow(alpha / std::pow(1.64 - std::pow(0.29, vc.n), 0.73), 1.0 / 0.9);
  const double hueRad = hue_ * kPi / 180.0;
  const double cosH = std::cos(hueRad);
  const double sinH = std::sin(hueRad);

  const double achromatic = vc.aw * std::pow(j_ / 100.0, 1.0 / vc.c / vc.z);
  const double p1 = 50000.0 / 13.0 * vc.nc * vc.ncb * eccentricity(hue_);
  const double p2 = achromatic / vc.nbb;

  // Writing R, G, B in terms of p2, a and b turns the chroma equation into a
  // linear one in the radius gamma = |(a, b)|; the 11 and 108 are 671 and 6588
  // over 61, from the coefficients of that substitution.
  const double gamma = 23.0 * (p2 + 0.305) * t / (23.0 * p1 + 11.0 * t * cosH + 108.0 * t * sinH);
  const double a = gamma * cosH;
  const double b = gamma * sinH;

  // These rows invert the linear definitions of A / nbb, a and b used in fromXyz. With a = b = 0
  // each channel is 460 · p2 / 1403, and 2 + 1 + 0.05 times that gives back p2.
  const Vec3 adapted = {(460.0 * p2 + 451.0 * a + 288.0 * b) / 1403.0,
                        (460.0 * p2 - 891.0 * a - 261.0 * b) / 1403.0,
                        (460.0 * p2 - 220.0 * a - 6300.0 * b) / 1403.0};
  Vec3 cone{};
  for (int i = 0; i < 3; ++i) {
    // A channel at or beyond ±400 decompresses to ±infinity, and that infinity carries into the
    // returned XYZ.
    cone[i] = decompress(vc.fl, adapted[i]) / vc.rgbD[i];
  }
  return multiply(cat16Inverse(), cone);
}

Argb Cam16::toArgb(const ViewingConditions& conditions) const {
  return argbFromXyz(toXyz(conditions));
}

}  // namespace peltrix::theme
