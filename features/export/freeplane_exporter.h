// Exports a map as a Freeplane mind map (.mm) that Freeplane 1.7 and later
// open: the node tree of a sheet with text, notes, details, links, icons,
// attributes, tags, folding, sides, colours, fonts, edges, clouds, images and
// arrow links, and the map's styles and properties. What it writes is what
// the .mm importer reads back.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "features/export/mind_map_exporter.h"

namespace peltrix::exporting {

class FreeplaneExporter : public MindMapExporter {
 public:
  std::string id() const override { return "mm"; }
  std::string displayName() const override { return "Freeplane"; }
  std::string description() const override { return "Mind map — opens in Freeplane and FreeMind"; }
  std::string extension() const override { return "mm"; }
  // The first sheet.
  std::string exportMap(const models::MindMap& map) const override;
  ExportChoices choices() const override { return {.sheets = true}; }
  // The first sheet, or one file per sheet in sheet order.
  std::vector<ExportPart> exportParts(const models::MindMap& map,
                                      const ExportOptions& options) const override;

  // One sheet of the map as a whole .mm document.
  static std::string exportSheet(const models::MindMap& map, const models::Sheet& sheet);
};

// The Freeplane built-in icon that shows a program icon, or none for icons
// Freeplane has no counterpart of.
std::optional<std::string> freeplaneIconName(std::string_view programIcon);

}  // namespace peltrix::exporting
