// The importers the program offers, picked by file extension.
#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "parsers/mind_map_parser.h"

namespace peltrix::parsers {

class ParserRegistry {
 public:
  // Freeplane first, then XMind.
  ParserRegistry();

  // The first importer that accepts the extension of `fileName` (the text
  // after its last ".", or the whole name without one, in lower case), or
  // null.
  const MindMapParser* parserFor(std::string_view fileName) const;

  const std::vector<std::unique_ptr<MindMapParser>>& parsers() const { return parsers_; }

 private:
  std::vector<std::unique_ptr<MindMapParser>> parsers_;
};

}  // namespace peltrix::parsers
