// Imports a Freeplane (".mm") mind map: one map with one sheet, its styles,
// named styles, arrow links and display properties.
#pragma once

#include "parsers/mind_map_parser.h"

namespace peltrix::parsers {

class FreeplaneParser : public MindMapParser {
 public:
  bool canParse(std::string_view extension) const override { return extension == "mm"; }
  models::MindMap parse(std::string_view bytes, std::string_view fileName) const override;
};

}  // namespace peltrix::parsers
