#include "core/theme/argb.h"

#include <algorithm>
#include <cmath>

#include "core/theme/color_math.h"

namespace peltrix::theme {

namespace {

// CIE constants: epsilon = (6/29)^3 and kappa = (29/3)^3, kept as exact ratios
// so that the two branches of L* meet without a seam.
constexpr double kEpsilon = 216.0 / 24389.0;
constexpr double kKappa = 24389.0 / 27.0;

struct SrgbMatrices {
  Matrix3 toXyz;
  Matrix3 fromXyz;
};

// The sRGB primaries scaled so that full white lands exactly on the D65 white
// used everywhere else; deriving them here keeps the white of the RGB cube and
// the white of the appearance model the same point.
SrgbMatrices buildSrgbMatrices() {
  const double primaries[3][2] = {{0.64, 0.33}, {0.30, 0.60}, {0.15, 0.06}};
  Matrix3 columns{};
  for (int i = 0; i < 3; ++i) {
    const double x = primaries[i][0];
    const double y = primaries[i][1];
    columns[0][i] = x / y;
    columns[1][i] = 1.0;
    columns[2][i] = (1.0 - x - y) / y;
  }
  const Vec3 white = {kWhitePointD65[0] / 100.0, kWhitePointD65[1] / 100.0,
                      kWhitePointD65[2] / 100.0};
  const Vec3 scale = multiply(invert(columns), white);
  Matrix3 toXyz{};
  for (int row = 0; row < 3; ++row) {
    for (int col = 0; col < 3; ++col) {
      toXyz[row][col] = columns[row][col] * scale[col];
    }
  }
  return {toXyz, invert(toXyz)};
}

const SrgbMatrices& srgbMatrices() {
  static const SrgbMatrices matrices = buildSrgbMatrices();
  return matrices;
}

int clampChannel(long value) {
  return static_cast<int>(std::clamp(value, 0L, 255L));
}

}  // namespace

Argb argbFromRgb(int red, int green, int blue) {
  return 0xFF000000u | (static_cast<Argb>(clampChannel(red)) << 16) |
         (static_cast<Argb>(clampChannel(green)) << 8) | static_cast<Argb>(clampChannel(blue));
}

Argb withAlpha(Argb argb, int alpha) {
  return (argb & 0x00FFFFFFu) | (static_cast<Argb>(clampChannel(alpha)) << 24);
}

double linearized(int channel) {
  const double normalized = std::clamp(channel, 0, 255) / 255.0;
  // The sRGB transfer curve: a short linear toe, then a 2.4 power segment.
  if (normalized <= 0.04045) {
    return normalized / 12.92 * 100.0;
  }
  return std::pow((normalized + 0.055) / 1.055, 2.4) * 100.0;
}

int delinearized(double linear) {
  const double normalized = linear / 100.0;
  double encoded;
  if (normalized <= 0.0031308) {
    encoded = normalized * 12.92;
  } else {
    encoded = 1.055 * std::pow(normalized, 1.0 / 2.4) - 0.055;
  }
  if (!(encoded > 0.0)) {  // also catches NaN
    return 0;
  }
  return static_cast<int>(std::lround(std::min(encoded, 1.0) * 255.0));
}

Xyz xyzFromArgb(Argb argb) {
  const Vec3 linear = {linearized(redOf(argb)), linearized(greenOf(argb)),
                       linearized(blueOf(argb))};
  return multiply(srgbMatrices().toXyz, linear);
}

std::array<double, 3> linearRgbFromXyz(const Xyz& xyz) {
  return multiply(srgbMatrices().fromXyz, xyz);
}

Argb argbFromLinearRgb(const std::array<double, 3>& linear) {
  return argbFromRgb(delinearized(linear[0]), delinearized(linear[1]), delinearized(linear[2]));
}

Argb argbFromXyz(const Xyz& xyz) {
  return argbFromLinearRgb(linearRgbFromXyz(xyz));
}

double lstarFromY(double y) {
  const double ratio = y / 100.0;
  const double f = ratio > kEpsilon ? std::cbrt(ratio) : (kKappa * ratio + 16.0) / 116.0;
  return 116.0 * f - 16.0;
}

double yFromLstar(double lstar) {
  const double f = (lstar + 16.0) / 116.0;
  const double cube = f * f * f;
  // The cube branch holds exactly where L* > kappa * epsilon (= 8).
  const double ratio = cube > kEpsilon ? cube : lstar / kKappa;
  return ratio * 100.0;
}

double lstarFromArgb(Argb argb) {
  return lstarFromY(xyzFromArgb(argb)[1]);
}

Argb argbFromLstar(double lstar) {
  const int channel = delinearized(yFromLstar(lstar));
  return argbFromRgb(channel, channel, channel);
}

double contrastRatio(Argb a, Argb b) {
  const double ya = xyzFromArgb(a)[1];
  const double yb = xyzFromArgb(b)[1];
  const double lighter = std::max(ya, yb);
  const double darker = std::min(ya, yb);
  // Y is on a 0..100 scale here, so the 0.05 flare term becomes 5.
  return (lighter + 5.0) / (darker + 5.0);
}

Argb blendArgb(Argb from, Argb to, double amount) {
  const double t = std::clamp(amount, 0.0, 1.0);
  auto mix = [t](int a, int b) { return clampChannel(std::lround(a + (b - a) * t)); };
  const Argb alpha = static_cast<Argb>(mix(alphaOf(from), alphaOf(to)));
  return (alpha << 24) | (static_cast<Argb>(mix(redOf(from), redOf(to))) << 16) |
         (static_cast<Argb>(mix(greenOf(from), greenOf(to))) << 8) |
         static_cast<Argb>(mix(blueOf(from), blueOf(to)));
}

std::string hexRgb(Argb argb) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text = "#000000";
  const int channels[3] = {redOf(argb), greenOf(argb), blueOf(argb)};
  for (int i = 0; i < 3; ++i) {
    text[1 + 2 * i] = kDigits[channels[i] >> 4];
    text[2 + 2 * i] = kDigits[channels[i] & 0xF];
  }
  return text;
}

Rgba toRgba(Argb argb) {
  return {redOf(argb) / 255.0, greenOf(argb) / 255.0, blueOf(argb) / 255.0, alphaOf(argb) / 255.0};
}

}  // namespace peltrix::theme
