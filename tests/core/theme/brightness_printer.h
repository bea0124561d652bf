// Readable names for Brightness in test output and parameterised test names.
#pragma once

#include <ostream>

#include "core/theme/color_scheme.h"

namespace peltrix::theme {

inline void PrintTo(Brightness brightness, std::ostream* out) {
  *out << (brightness == Brightness::dark ? "dark" : "light");
}

}  // namespace peltrix::theme
