// One mind-map document: its sheets and the nodes, arrow links, named styles
// and boundaries of all sheets, held in memory as immutable values.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/models/enums.h"
#include "core/models/mindmap_edge.h"
#include "core/models/mindmap_node.h"
#include "core/models/mindmap_support.h"
#include "core/util/date_time.h"

namespace peltrix::models {

struct MindMap {
  std::string id;
  std::string title;
  SourceFormat sourceFormat = SourceFormat::native;
  util::DateTime createdAt;
  util::DateTime modifiedAt;
  // Stored as given.
  std::optional<util::DateTime> lastOpened;
  std::vector<Sheet> sheets;
  // Nodes of all sheets; a parent's children are ordered as they appear here.
  std::vector<MindMapNode> nodes;
  // Arrow links of all sheets.
  std::vector<MindMapEdge> edges;
  std::vector<NamedStyle> namedStyles;
  std::vector<Boundary> boundaries;
  MapProperties properties;

  // The nodes (edges) whose sheet is `sheetId`, in the map's order.
  std::vector<MindMapNode> nodesForSheet(std::string_view sheetId) const;
  std::vector<MindMapEdge> edgesForSheet(std::string_view sheetId) const;

  bool operator==(const MindMap&) const = default;
};

}  // namespace peltrix::models
