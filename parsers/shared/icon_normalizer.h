// Translates the icon names other mind-map programs write into the icon names
// this program draws. Names outside the tables have no counterpart and are
// dropped by the importers.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace peltrix::parsers {

class IconNormalizer {
 public:
  // A Freeplane built-in icon name (any letter case) → program icon name.
  static std::optional<std::string> fromFreeplane(std::string_view name);

  // An XMind marker id (any letter case) → program icon name.
  static std::optional<std::string> fromXMindMarker(std::string_view markerId);
};

}  // namespace peltrix::parsers
