#include "core/theme/hct.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "core/theme/cam16.h"
#include "core/theme/color_math.h"

namespace peltrix::theme {

namespace {

struct Solution {
  double j = 0.0;
  Vec3 linear{};
};

double luminanceOf(double j, double chroma, double hue) {
  return Cam16::fromJch(j, chroma, hue).toXyz()[1];
}

// For a fixed CAM16 hue and chroma, finds the lightness J whose colour has
// relative luminance targetY. Y grows smoothly with J wherever the colour is
// real, so Newton's method from a nearby J converges in a handful of steps;
// far outside the gamut the model can turn singular, and a step that stops
// making progress is reported as no solution.
std::optional<Solution> solveLightness(double chroma, double hue, double targetY, double startJ) {
  constexpr int kMaxSteps = 40;
  const double tolerance = 1e-10 * std::max(1.0, targetY);
  double j = std::clamp(startJ, 1e-6, 200.0);
  for (int step = 0; step < kMaxSteps; ++step) {
    const double y = luminanceOf(j, chroma, hue);
    if (!std::isfinite(y)) {
      return std::nullopt;
    }
    const double error = y - targetY;
    if (std::fabs(error) <= tolerance) {
      const Xyz xyz = Cam16::fromJch(j, chroma, hue).toXyz();
      return Solution{j, linearRgbFromXyz(xyz)};
    }
    const double dj = std::max(1e-7, j * 1e-7);
    const double slope = (luminanceOf(j + dj, chroma, hue) - y) / dj;
    if (!(slope > 0.0) || !std::isfinite(slope)) {
      return std::nullopt;
    }
    double next = j - error / slope;
    // Never jump past zero: halve towards it instead, as Y(0) is black.
    if (next <= 0.0) {
      next = j / 2.0;
    }
    j = std::min(next, 200.0);
  }
  return std::nullopt;
}

bool inGamut(const Vec3& linear) {
  constexpr double kSlack = 1e-8;
  for (double component : linear) {
    if (!(component >= -kSlack && component <= 100.0 + kSlack)) {
      return false;
    }
  }
  return true;
}

}  // namespace

Argb solveHct(double hue, double chroma, double tone) {
  if (!std::isfinite(hue) || !std::isfinite(chroma) || !std::isfinite(tone)) {
    return 0xFF000000u;
  }
  if (tone <= 1e-4) {
    return 0xFF000000u;
  }
  if (tone >= 100.0 - 1e-4) {
    return 0xFFFFFFFFu;
  }
  if (chroma < 1e-4) {
    return argbFromLstar(tone);
  }
  hue = sanitizeDegrees(hue);
  const double targetY = yFromLstar(tone);

  // The grey of this tone is always real; its J is exact and starts the search.
  const double greyJ = Cam16::fromXyz({kWhitePointD65[0] * targetY / 100.0, targetY,
                                       kWhitePointD65[2] * targetY / 100.0})
                           .j();
  Solution best{greyJ, {targetY, targetY, targetY}};

  if (auto full = solveLightness(chroma, hue, targetY, greyJ); full && inGamut(full->linear)) {
    return argbFromLinearRgb(full->linear);
  }

  // Too much chroma for this hue and tone: the real colours of one hue and one
  // luminance run from the grey out to the gamut's surface, so bisect on chroma
  // for the surface point, starting each solve from the last real colour's J.
  double low = 0.0;
  double high = chroma;
  while (high - low > 1e-4) {
    const double middle = (low + high) / 2.0;
    auto candidate = solveLightness(middle, hue, targetY, best.j);
    if (candidate && inGamut(candidate->linear)) {
      low = middle;
      best = *candidate;
    } else {
      high = middle;
    }
  }
  return argbFromLinearRgb(best.linear);
}

Hct::Hct(Argb argb) : argb_(argb) {
  const Cam16 cam = Cam16::fromArgb(argb);
  hue_ = cam.hue();
  chroma_ = cam.chroma();
  tone_ = lstarFromArgb(argb);
}

Hct Hct::from(double hue, double chroma, double tone) {
  return Hct(solveHct(hue, chroma, tone));
}

Hct Hct::fromArgb(Argb argb) {
  return Hct(argb);
}

}  // namespace peltrix::theme
