// Exports the first sheet as a nested Markdown list with notes as quotes.
#pragma once

#include "features/export/mind_map_exporter.h"

namespace peltrix::exporting {

class MarkdownExporter : public MindMapExporter {
 public:
  std::string id() const override { return "markdown"; }
  std::string displayName() const override { return "Markdown"; }
  std::string description() const override {
    return "Nested list — opens in Obsidian, GitHub, any editor";
  }
  std::string extension() const override { return "md"; }
  std::string exportMap(const models::MindMap& map) const override;
};

}  // namespace peltrix::exporting
