/*
 * Derives a full set of colour roles from one seed colour. SchemePalettes::tonalSpot takes the
 * seed's HCT hue and builds six tonal palettes at fixed chromas. ColorScheme::fromPalettes then
 * reads one tone from a palette for each role, using separate tone tables for light and dark.
 * kRoles pairs each role name with its member pointer, and colorRoles and blendSchemes walk that
 * table instead of naming fields one by one.
 */
#include "core/theme/color_scheme.h"

#include <array>

#include "core/theme/hct.h"

namespace peltrix::theme {

namespace {

// Lists all 35 Argb fields of ColorScheme. A field added to ColorScheme but not listed here is
// skipped by every user of colorRoles and is not blended by blendSchemes; it keeps the value
// copied from one side.
constexpr std::array kRoles = {
    ColorRole{"primary", &ColorScheme::primary},
    ColorRole{"onPrimary", &ColorScheme::onPrimary},
    ColorRole{"primaryContainer", &ColorScheme::primaryContainer},
    ColorRole{"onPrimaryContainer", &ColorScheme::onPrimaryContainer},
    ColorRole{"secondary", &ColorScheme::secondary},
    ColorRole{"onSecondary", &ColorScheme::onSecondary},
    ColorRole{"secondaryContainer", &ColorScheme::secondaryContainer},
    ColorRole{"onSecondaryContainer", &ColorScheme::onSecondaryContainer},
    ColorRole{"tertiary", &ColorScheme::tertiary},
    ColorRole{"onTertiary", &ColorScheme::onTertiary},
    ColorRole{"tertiaryContainer", &ColorScheme::tertiaryContainer},
    ColorRole{"onTertiaryContainer", &ColorScheme::onTertiaryContainer},
    ColorRole{"error", &ColorScheme::error},
    ColorRole{"onError", &ColorScheme::onError},
    ColorRole{"errorContainer", &ColorScheme::errorContainer},
    ColorRole{"onErrorContainer", &ColorScheme::onErrorContainer},
    ColorRole{"surface", &ColorScheme::surface},
    ColorRole{"onSurface", &ColorScheme::onSurface},
    ColorRole{"surfaceVariant", &ColorScheme::surfaceVariant},
    ColorRole{"onSurfaceVariant", &ColorScheme::onSurfaceVariant},
    ColorRole{"surfaceDim", &ColorScheme::surfaceDim},
    ColorRole{"surfaceBright", &ColorScheme::surfaceBright},
    ColorRole{"surfaceContainerLowest", &ColorScheme::surfaceContainerLowest},
    ColorRole{"surfaceContainerLow", &ColorScheme::surfaceContainerLow},
    ColorRole{"surfaceContainer", &ColorScheme::surfaceContainer},
    ColorRole{"surfaceContainerHigh", &ColorScheme::surfaceContainerHigh},
    ColorRole{"surfaceContainerHighest", &ColorScheme::surfaceContainerHighest},
    ColorRole{"inverseSurface", &ColorScheme::inverseSurface},
    ColorRole{"inverseOnSurface", &ColorScheme::inverseOnSurface},
    ColorRole{"inversePrimary", &ColorScheme::inversePrimary},
    ColorRole{"outline", &ColorScheme::outline},
    ColorRole{"outlineVariant", &ColorScheme::outlineVariant},
    ColorRole{"shadow", &ColorScheme::shadow},
    ColorRole{"scrim", &ColorScheme::scrim},
    ColorRole{"surfaceTint", &ColorScheme::surfaceTint},
};

// Tones of one accent palette: the colour, its text, the container, its text.
struct AccentTones {
  // Tones go straight to TonalPalette::tone. The same four are read from each accent palette:
  // primary, secondary, tertiary and error.
  double role;
  double onRole;
  double container;
  double onContainer;
};

// Light schemes put the accent at tone 40 with its text at 100, and containers at 90 with their
// text at 10. Dark schemes mirror this to 80/20 and 30/90, so each text tone stays far from its
// background tone.
constexpr AccentTones kLightAccent = {40, 100, 90, 10};
constexpr AccentTones kDarkAccent = {80, 20, 30, 90};

}  // namespace

// Only the seed's hue is kept, so seeds that differ only in chroma or tone give identical
// palettes. Every palette except error uses that hue; tertiary turns it by 60 degrees.
SchemePalettes SchemePalettes::tonalSpot(Argb seed) {
  const double hue = Hct::fromArgb(seed).hue();
  return SchemePalettes{
      TonalPalette(hue, 36.0),
      TonalPalette(hue, 16.0),
      TonalPalette(hue + 60.0, 24.0),
      TonalPalette(hue, 6.0),
      TonalPalette(hue, 8.0),
      // Error red is fixed so that failures look alike under every seed.
      TonalPalette(25.0, 84.0),
  };
}

ColorScheme ColorScheme::fromPalettes(const SchemePalettes& p, Brightness brightness) {
  const bool dark = brightness == Brightness::dark;
  const AccentTones& accent = dark ? kDarkAccent : kLightAccent;
  // Picks the light or the dark tone.
  auto pick = [dark](double lightTone, double darkTone) { return dark ? darkTone : lightTone; };

  ColorScheme s;
  s.brightness = brightness;

  // Every accent role reads the same four tones from its own palette, so one AccentTones choice
  // covers all four accent groups.
  s.primary = p.primary.tone(accent.role);
  s.onPrimary = p.primary.tone(accent.onRole);
  s.primaryContainer = p.primary.tone(accent.container);
  s.onPrimaryContainer = p.primary.tone(accent.onContainer);
  s.secondary = p.secondary.tone(accent.role);
  s.onSecondary = p.secondary.tone(accent.onRole);
  s.secondaryContainer = p.secondary.tone(accent.container);
  s.onSecondaryContainer = p.secondary.tone(accent.onContainer);
  s.tertiary = p.tertiary.tone(accent.role);
  s.onTertiary = p.tertiary.tone(accent.onRole);
  s.tertiaryContainer = p.tertiary.tone(accent.container);
  s.onTertiaryContainer = p.tertiary.tone(accent.onContainer);
  s.error = p.error.tone(accent.role);
  s.onError = p.error.tone(accent.onRole);
  s.errorContainer = p.error.tone(accent.container);
  s.onErrorContainer = p.error.tone(accent.onContainer);

  // Surface-family tones come from pick(light, dark). For example, surfaceContainerLowest is tone
  // 100 in light but tone 4 in dark, and surfaceDim and surface both sit at 6 in dark.
  s.surface = p.neutral.tone(pick(98, 6));
  s.onSurface = p.neutral.tone(pick(10, 90));
  s.surfaceVariant = p.neutralVariant.tone(pick(90, 30));
  s.onSurfaceVariant = p.neutralVariant.tone(pick(30, 80));
  s.surfaceDim = p.neutral.tone(pick(87, 6));
  s.surfaceBright = p.neutral.tone(pick(98, 24));
  s.surfaceContainerLowest = p.neutral.tone(pick(100, 4));
  s.surfaceContainerLow = p.neutral.tone(pick(96, 10));
  s.surfaceContainer = p.neutral.tone(pick(94, 12));
  s.surfaceContainerHigh = p.neutral.tone(pick(92, 17));
  s.surfaceContainerHighest = p.neutral.tone(pick(90, 22));
  s.inverseSurface = p.neutral.tone(pick(20, 90));
  s.inverseOnSurface = p.neutral.tone(pick(95, 20));
  s.inversePrimary = p.primary.tone(pick(80, 40));
  s.outline = p.neutralVariant.tone(pick(50, 60));
  s.outlineVariant = p.neutralVariant.tone(pick(80, 30));
  // Shadow and scrim are tone 0 under both brightnesses.
  s.shadow = p.neutral.tone(0);
  s.scrim = p.neutral.tone(0);
  // Copies primary, so this line must stay after the assignment of s.primary.
  s.surfaceTint = s.primary;
  return s;
}

ColorScheme ColorScheme::tonalSpot(Argb seed, Brightness brightness) {
  return fromPalettes(SchemePalettes::tonalSpot(seed), brightness);
}

// The span views a namespace-scope constexpr array, so it stays valid for the whole program.
std::span<const ColorRole> colorRoles() {
  return kRoles;
}

ColorScheme blendSchemes(const ColorScheme& from, const ColorScheme& to, double t) {
  // Copying a whole side is what sets brightness, which is not a role: t below 0.5 keeps from's
  // brightness, and t of 0.5 or more takes to's. The loop then overwrites every listed role with
  // the blend.
  ColorScheme result = t < 0.5 ? from : to;
  for (const ColorRole& role : kRoles) {
    result.*role.field = blendArgb(from.*role.field, to.*role.field, t);
  }
  return result;
}

}  // namespace peltrix::theme
