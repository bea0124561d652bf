// The export formats offered to the user, in the order they are listed.
#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "features/export/mind_map_exporter.h"

namespace peltrix::exporting {

class ExporterRegistry {
 public:
  // The text formats (HTML, Markdown, OPML, Freeplane), then the pictures
  // (PDF, SVG, PNG).
  ExporterRegistry();

  const std::vector<std::unique_ptr<MindMapExporter>>& exporters() const { return exporters_; }
  // The exporter with this id, or null.
  const MindMapExporter* byId(std::string_view id) const;
  // The exporter writing this extension (compared in lower case), or null.
  const MindMapExporter* byExtension(std::string_view extension) const;

 private:
  std::vector<std::unique_ptr<MindMapExporter>> exporters_;
};

}  // namespace peltrix::exporting
