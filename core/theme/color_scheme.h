// The Material 3 colour roles of one brightness, generated from a seed colour
// by the "tonal spot" rule. GTK CSS and the canvas painters both take their
// colours from here, so the whole window follows one scheme.
#pragma once

#include <span>
#include <string_view>

#include "core/theme/argb.h"
#include "core/theme/tonal_palette.h"

namespace peltrix::theme {

// The application's brand colour; every scheme is derived from it.
inline constexpr Argb kSeedColor = 0xFF3A7BD5u;

enum class Brightness { light, dark };

// The six palettes a tonal-spot scheme draws from: the seed hue at a calm
// chroma for primary, a muted one for secondary, the hue turned by 60° for
// tertiary, near-greys tinted with the seed for the neutrals, and a fixed red
// for errors.
struct SchemePalettes {
  static SchemePalettes tonalSpot(Argb seed);

  TonalPalette primary;
  TonalPalette secondary;
  TonalPalette tertiary;
  TonalPalette neutral;
  TonalPalette neutralVariant;
  TonalPalette error;
};

struct ColorScheme {
  static ColorScheme tonalSpot(Argb seed, Brightness brightness);
  static ColorScheme fromPalettes(const SchemePalettes& palettes, Brightness brightness);

  Brightness brightness = Brightness::light;

  Argb primary = 0;
  Argb onPrimary = 0;
  Argb primaryContainer = 0;
  Argb onPrimaryContainer = 0;
  Argb secondary = 0;
  Argb onSecondary = 0;
  Argb secondaryContainer = 0;
  Argb onSecondaryContainer = 0;
  Argb tertiary = 0;
  Argb onTertiary = 0;
  Argb tertiaryContainer = 0;
  Argb onTertiaryContainer = 0;
  Argb error = 0;
  Argb onError = 0;
  Argb errorContainer = 0;
  Argb onErrorContainer = 0;
  Argb surface = 0;
  Argb onSurface = 0;
  Argb surfaceVariant = 0;
  Argb onSurfaceVariant = 0;
  Argb surfaceDim = 0;
  Argb surfaceBright = 0;
  Argb surfaceContainerLowest = 0;
  Argb surfaceContainerLow = 0;
  Argb surfaceContainer = 0;
  Argb surfaceContainerHigh = 0;
  Argb surfaceContainerHighest = 0;
  Argb inverseSurface = 0;
  Argb inverseOnSurface = 0;
  Argb inversePrimary = 0;
  Argb outline = 0;
  Argb outlineVariant = 0;
  Argb shadow = 0;
  Argb scrim = 0;
  Argb surfaceTint = 0;

  bool operator==(const ColorScheme&) const = default;
};

// One colour role by name, for code that walks all of them (CSS, tests).
struct ColorRole {
  std::string_view name;  // the field name, e.g. "onPrimaryContainer"
  Argb ColorScheme::*field;
};

// Every role of ColorScheme, in declaration order.
std::span<const ColorRole> colorRoles();

// The scheme between two others, role by role (t = 0 gives `from`, 1 gives
// `to`), for animating a change of theme; brightness switches at the midpoint.
ColorScheme blendSchemes(const ColorScheme& from, const ColorScheme& to, double t);

}  // namespace peltrix::theme
