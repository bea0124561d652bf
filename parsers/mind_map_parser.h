// The importer interface: turns the bytes of a file written by another
// mind-map program into a map. Importers never touch the database; the
// caller stores what they return.
#pragma once

#include <string>
#include <string_view>

#include "core/models/mindmap.h"

namespace peltrix::parsers {

// A file the user picked for import: its base name and whole content.
struct PickedImportFile {
  std::string name;
  std::string bytes;
};

class MindMapParser {
 public:
  virtual ~MindMapParser() = default;

  // `extension` is lower case, without the dot.
  virtual bool canParse(std::string_view extension) const = 0;

  // The whole file as one map. Throws an ImportException (see
  // import_exceptions.h) whose text is shown after "Import failed: ".
  // Pure computation: safe to run on a worker thread.
  virtual models::MindMap parse(std::string_view bytes, std::string_view fileName) const = 0;
};

}  // namespace peltrix::parsers
