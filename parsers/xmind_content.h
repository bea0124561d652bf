// The two content documents of an XMind archive (the older XML form and the
// newer JSON form) read into map entities. Shared by the XMind importer only.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/models/mindmap.h"
#include "core/util/date_time.h"
#include "parsers/shared/import_ids.h"
#include "parsers/shared/import_limits.h"

namespace peltrix::parsers {

// Sheets and everything on them; the map-wide parts come from elsewhere.
struct XMindContent {
  std::vector<models::Sheet> sheets;
  std::vector<models::MindMapNode> nodes;
  std::vector<models::MindMapEdge> edges;
  std::vector<models::Boundary> boundaries;
};

// State of one content read: the identifier table, the nodes made so far
// and a lookup from node identifier to position.
class XMindContentBuilder {
 public:
  XMindContentBuilder(std::string mapId, util::DateTime now)
      : mapId_(std::move(mapId)), now_(now) {}

  const std::string& mapId() const { return mapId_; }
  const util::DateTime& now() const { return now_; }
  IdTable& ids() { return ids_; }

  // A node with the map's identifiers and every field at its import
  // default; `id` is made unique among the nodes of this import.
  models::MindMapNode newNode(std::string id, const std::string& sheetId,
                              const std::optional<std::string>& parentId);
  // Appends the node and returns its identifier.
  std::string append(models::MindMapNode node);
  // Marks the node `nodeId` (if present) as summarising `covered`.
  void markSummary(const std::string& nodeId, std::vector<std::string> covered);
  // Identifier unique among sheets, edges or boundaries of this import.
  std::string uniqueSheetId(std::string id) { return sheetIds_.claim(std::move(id)); }
  std::string uniqueEdgeId(std::string id) { return edgeIds_.claim(std::move(id)); }
  std::string uniqueBoundaryId(std::string id) { return boundaryIds_.claim(std::move(id)); }

  XMindContent& content() { return content_; }

 private:
  std::string mapId_;
  util::DateTime now_;
  IdTable ids_;
  UniqueIds nodeIds_;
  UniqueIds sheetIds_;
  UniqueIds edgeIds_;
  UniqueIds boundaryIds_;
  std::unordered_map<std::string, size_t> nodeIndex_;
  XMindContent content_;
};

// The attached identifiers at positions `start` to `end` inclusive, stopping
// at the end of the list; nothing when `start` > `end`.
std::vector<std::string> pickRange(const std::vector<std::string>& attached, size_t start,
                                   size_t end);

// "(s,e)": the first such group in the text, or none.
std::optional<std::pair<size_t, size_t>> parseRangeText(std::string_view text);

// The sheets of "content.xml" / "content.json" (text already checked as
// UTF-8). Throw XmlParseException / JsonParseException, ImportDateException
// or ImportFormatException (tree too deep).
XMindContent readXMindXmlContent(std::string_view text, const std::string& mapId,
                                 const util::DateTime& now);
XMindContent readXMindJsonContent(std::string_view text, const std::string& mapId,
                                  const util::DateTime& now);

// The sheet's title when its root topic's title is blank: its own title, or
// "Sheet " + its position counted from 1.
std::string fallbackSheetTitle(std::string_view rootTitle, std::string_view sheetTitle,
                               size_t index);

// Link of a topic, unless it points inside the file.
std::optional<std::string> externalLink(std::optional<std::string> link);

// Image reference without the archive prefix "xap:"; none when empty.
std::optional<std::string> imageReference(std::optional<std::string> source);

}  // namespace peltrix::parsers
