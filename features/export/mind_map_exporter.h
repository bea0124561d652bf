// An output format a map can be exported to.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include "core/models/mindmap.h"
#include "features/export/export_options.h"

namespace peltrix::exporting {

class MindMapExporter {
 public:
  virtual ~MindMapExporter() = default;

  virtual std::string id() const = 0;
  virtual std::string displayName() const = 0;
  virtual std::string description() const = 0;
  // File extension without the dot.
  virtual std::string extension() const = 0;
  // The whole file as UTF-8 bytes. Named exportMap because `export` is a
  // reserved word.
  virtual std::string exportMap(const models::MindMap& map) const = 0;

  // The options this format takes; none unless it says otherwise.
  virtual ExportChoices choices() const { return {}; }
  // The files of an export with options. Formats without options give the
  // one file exportMap writes. Failures throw ExportException or what the
  // writer throws.
  virtual std::vector<ExportPart> exportParts(const models::MindMap& map,
                                              const ExportOptions& options) const {
    (void)options;
    return {{std::nullopt, exportMap(map)}};
  }
};

// An export that cannot be made as asked (a picture too large, a map without
// nodes); the message is shown to the user as it is.
class ExportException : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The product's web page, linked from the footer of every export.
inline constexpr const char* kProductWebsite = "https://peltrix.app";

// What both exporters write for a node: its text trimmed or "(untitled)"; a
// link only when present, not blank and not an internal "node:" reference.
std::string exportTitle(const models::MindMapNode& node);
const std::string* usableLink(const models::MindMapNode& node);

}  // namespace peltrix::exporting
