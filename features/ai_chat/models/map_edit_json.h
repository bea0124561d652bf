// Repairs for the JSON that local models get slightly wrong: a reader that
// keeps the good elements of a damaged edit array, and text repairs that the
// model strategies run before reading. The text repairs never fail and run in
// time linear in the reply.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "features/ai_chat/models/map_edit.h"

namespace peltrix::ai {

class MapEditJson {
 public:
  MapEditJson() = delete;

  // Walks the array after the "mapEdits" key (or the first array of the text
  // when the key is missing) element by element: each complete object is read
  // on its own and kept when it is a valid edit; a malformed element costs
  // only itself. None when nothing is kept.
  static std::optional<std::vector<MapEdit>> tolerantParse(std::string_view text);

  // "mapedits" in any letter case, quoted, becomes "mapEdits".
  static std::string canonicaliseKey(std::string_view text);

  // An unquoted id value after "parentId", "nodeId" or "tempId" (letters,
  // digits, "_" and "-", starting with a letter or digit, followed by "," "}"
  // or "]") gets its double quotes.
  static std::string quoteBareIds(std::string_view text);

  // Inserts the comma between a string that ends a line and a string that
  // starts the next one.
  static std::string fixMissingCommas(std::string_view text);

  // Drops // and /* */ comments outside JSON strings.
  static std::string stripComments(std::string_view text);

  // Removes bullets, numbering and blanks in front of an "action" value.
  static std::string normalizeActionNames(std::string_view text);
};

}  // namespace peltrix::ai
