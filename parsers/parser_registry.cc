/*
 * Holds the importers in a fixed order and picks one for a file name by its lower-cased extension;
 * the first importer that accepts the extension wins.
 */
#include "parsers/parser_registry.h"

#include "core/util/text.h"
#include "parsers/freeplane_parser.h"
#include "parsers/xmind_parser.h"

namespace peltrix::parsers {

ParserRegistry::ParserRegistry() {
  parsers_.push_back(std::make_unique<FreeplaneParser>());
  parsers_.push_back(std::make_unique<XMindParser>());
}

const MindMapParser* ParserRegistry::parserFor(std::string_view fileName) const {
  const size_t dot = fileName.rfind('.');
  // "Map.MM" yields "mm"; a name without a dot is tested whole.
  const std::string extension =
      util::toLowerUnicode(dot == std::string_view::npos ? fileName : fileName.substr(dot + 1));
  for (const auto& parser : parsers_) {
    if (parser->canParse(extension)) return parser.get();
  }
  return nullptr;
}

}  // namespace peltrix::parsers
