// Packed 0xAARRGGBB colours and the sRGB / CIE XYZ / CIE L* conversions that
// the tone axis of HCT and the contrast rules are built on.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace peltrix::theme {

using Argb = uint32_t;

// X, Y, Z with the D65 white at Y = 100.
using Xyz = std::array<double, 3>;

// Channels as cairo and GDK take them, each 0..1.
struct Rgba {
  double red = 0.0;
  double green = 0.0;
  double blue = 0.0;
  double alpha = 1.0;
};

// The reference white the whole colour pipeline adapts to (D65, Y = 100).
inline constexpr Xyz kWhitePointD65 = {95.047, 100.0, 108.883};

constexpr int alphaOf(Argb argb) {
  return static_cast<int>((argb >> 24) & 0xFFu);
}
constexpr int redOf(Argb argb) {
  return static_cast<int>((argb >> 16) & 0xFFu);
}
constexpr int greenOf(Argb argb) {
  return static_cast<int>((argb >> 8) & 0xFFu);
}
constexpr int blueOf(Argb argb) {
  return static_cast<int>(argb & 0xFFu);
}

// An opaque colour from 8-bit channels (out-of-range values are clamped).
Argb argbFromRgb(int red, int green, int blue);

// The same colour with another alpha (0..255, clamped).
Argb withAlpha(Argb argb, int alpha);

// One 8-bit sRGB channel as linear light, 0..100.
double linearized(int channel);

// Linear light 0..100 back to an 8-bit sRGB channel, rounded and clamped.
int delinearized(double linear);

Xyz xyzFromArgb(Argb argb);

// The nearest opaque 8-bit colour; components outside the gamut are clamped.
Argb argbFromXyz(const Xyz& xyz);

// Linear sRGB (each 0..100) for an XYZ triple; may lie outside 0..100.
std::array<double, 3> linearRgbFromXyz(const Xyz& xyz);

// Opaque colour from linear sRGB components (0..100, clamped).
Argb argbFromLinearRgb(const std::array<double, 3>& linear);

// CIE 1976 lightness of relative luminance Y (0..100) and its inverse.
double lstarFromY(double y);
double yFromLstar(double lstar);

// The tone of a colour: its CIE L*, 0 (black) to 100 (white).
double lstarFromArgb(Argb argb);

// The grey of the given L*.
Argb argbFromLstar(double lstar);

// WCAG contrast ratio of two colours, 1..21 (alpha ignored).
double contrastRatio(Argb a, Argb b);

// Straight per-channel mix: amount 0 gives `from`, 1 gives `to` (alpha included).
Argb blendArgb(Argb from, Argb to, double amount);

// "#rrggbb", lower case; alpha is dropped.
std::string hexRgb(Argb argb);

Rgba toRgba(Argb argb);

}  // namespace peltrix::theme
