// Imports an XMind (".xmind") file, a ZIP archive holding either the older
// XML content document or the newer JSON one, plus optional styles. Refuses
// the warning placeholder newer XMind versions write for old readers.
#pragma once

#include <vector>

#include "parsers/mind_map_parser.h"

namespace peltrix::parsers {

class XMindParser : public MindMapParser {
 public:
  bool canParse(std::string_view extension) const override { return extension == "xmind"; }
  // One map holding every sheet.
  models::MindMap parse(std::string_view bytes, std::string_view fileName) const override;
  // One map per sheet (a file with fewer than two sheets gives one map).
  std::vector<models::MindMap> parseAsSeparateMaps(std::string_view bytes,
                                                   std::string_view fileName) const;
};

}  // namespace peltrix::parsers
