// Exports the first sheet as one self-contained HTML page that draws the tree
// as a nested list with connector lines; it needs no other file.
#pragma once

#include <string>
#include <string_view>

#include "features/export/mind_map_exporter.h"

namespace peltrix::exporting {

class HtmlExporter : public MindMapExporter {
 public:
  std::string id() const override { return "html"; }
  std::string displayName() const override { return "HTML"; }
  std::string description() const override {
    return "One self-contained file — opens anywhere, works offline";
  }
  std::string extension() const override { return "html"; }
  std::string exportMap(const models::MindMap& map) const override;
};

// "&", "<", ">" and the double quote as entities; single quotes stay.
std::string escapeHtml(std::string_view text);

}  // namespace peltrix::exporting
