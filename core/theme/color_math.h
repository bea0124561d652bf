// Small 3×3 linear algebra and angle helpers shared by the colour models.
#pragma once

#include <array>
#include <cmath>

namespace peltrix::theme {

using Vec3 = std::array<double, 3>;
using Matrix3 = std::array<std::array<double, 3>, 3>;

inline Vec3 multiply(const Matrix3& m, const Vec3& v) {
  return {m[0][0] * v[0] + m[0][1] * v[1] + m[0][2] * v[2],
          m[1][0] * v[0] + m[1][1] * v[1] + m[1][2] * v[2],
          m[2][0] * v[0] + m[2][1] * v[1] + m[2][2] * v[2]};
}

// Inverse by cofactors; only ever applied to the well-conditioned colour matrices.
inline Matrix3 invert(const Matrix3& m) {
  const double c00 = m[1][1] * m[2][2] - m[1][2] * m[2][1];
  const double c01 = m[1][2] * m[2][0] - m[1][0] * m[2][2];
  const double c02 = m[1][0] * m[2][1] - m[1][1] * m[2][0];
  const double det = m[0][0] * c00 + m[0][1] * c01 + m[0][2] * c02;
  const double k = 1.0 / det;
  return {{{c00 * k, (m[0][2] * m[2][1] - m[0][1] * m[2][2]) * k,
            (m[0][1] * m[1][2] - m[0][2] * m[1][1]) * k},
           {c01 * k, (m[0][0] * m[2][2] - m[0][2] * m[2][0]) * k,
            (m[0][2] * m[1][0] - m[0][0] * m[1][2]) * k},
           {c02 * k, (m[0][1] * m[2][0] - m[0][0] * m[2][1]) * k,
            (m[0][0] * m[1][1] - m[0][1] * m[1][0]) * k}}};
}

inline constexpr double kPi = 3.14159265358979323846;

// An angle in degrees folded into [0, 360).
inline double sanitizeDegrees(double degrees) {
  double folded = std::fmod(degrees, 360.0);
  if (folded < 0.0) {
    folded += 360.0;
  }
  return folded >= 360.0 ? 0.0 : folded;
}

// The shorter way round the circle between two hues, 0..180.
inline double hueDistance(double a, double b) {
  const double d = std::fabs(sanitizeDegrees(a) - sanitizeDegrees(b));
  return d > 180.0 ? 360.0 - d : d;
}

inline double signOf(double value) {
  return value < 0.0 ? -1.0 : (value > 0.0 ? 1.0 : 0.0);
}

}  // namespace peltrix::theme
