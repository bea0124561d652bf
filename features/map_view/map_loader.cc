/*
 * Rebuilds a stored mind map from its database rows and keeps one shared, immutable copy per map
 * id for the screens. loadMindMap reads the map row, then sheets, nodes, arrow links, named styles
 * and boundaries in that order. Its JSON columns go through one ColumnDecoder whose caches end
 * with the load, and decodeColumn turns a JSON format failure into a MapLoadException naming the
 * row and column. asStored and nodeFromRow give what a load would give without reading the
 * database. MapDataProvider holds a QueryHolder per id, made on first use, with keys_ recording
 * ids in first-use order and stale_ marking ids to reload on their next use; applyNodeRows patches
 * a copy of a loaded map instead of reloading when it can.
 */
#include "features/map_view/map_loader.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/models/enums.h"
#include "core/models/model_exceptions.h"
#include "core/storage/storage_exceptions.h"

namespace peltrix::map_view {

namespace {

using models::JsonFormatException;

// Only exactly this text is treated as an empty list without parsing; another spelling of an empty
// array, such as one with spaces, goes through the parser and still yields an empty result.
constexpr std::string_view kEmptyList = "[]";

// Only parse errors become JsonFormatException, the one type decodeColumn turns into a
// row-and-column message.
nlohmann::json parseColumn(const std::string& text) {
  try {
    return nlohmann::json::parse(text);
  } catch (const nlohmann::json::parse_error& error) {
    throw JsonFormatException(std::string("invalid JSON text: ") + error.what());
  }
}

// Accepts only a JSON array whose items are all strings; one item of another type throws for the
// whole column instead of being skipped.
std::vector<std::string> decodeTextList(const std::string& text) {
  std::vector<std::string> result;
  if (text == kEmptyList) return result;
  nlohmann::json json = parseColumn(text);
  if (!json.is_array()) {
    throw JsonFormatException(std::string("expected a list of texts, not ") + json.type_name());
  }
  result.reserve(json.size());
  for (auto& item : json) {
    if (!item.is_string()) {
      throw JsonFormatException(std::string("expected a list of texts, found an item of type ") +
                                item.type_name());
    }
    // The parsed document is a local value, so its strings can be moved out instead of copied.
    result.push_back(std::move(item.get_ref<std::string&>()));
  }
  return result;
}

// Only the array shape is checked here; each item is handed to NodeAttribute::fromJson as it is.
std::vector<models::NodeAttribute> decodeAttributes(const std::string& text) {
  std::vector<models::NodeAttribute> result;
  if (text == kEmptyList) return result;
  nlohmann::json json = parseColumn(text);
  if (!json.is_array()) {
    throw JsonFormatException(std::string("expected a list of attributes, not ") +
                              json.type_name());
  }
  result.reserve(json.size());
  for (const auto& item : json) {
    result.push_back(models::NodeAttribute::fromJson(item));
  }
  return result;
}

// Decodes the JSON columns of one load. Most rows share a handful of style
// and list texts, so each distinct text is decoded once per load and copied
// from then on. Nothing outlives the load.
class ColumnDecoder {
 public:
  models::NodeStyle nodeStyle(const std::string& text) {
    return cached(nodeStyles_, text,
                  [](const std::string& t) { return models::NodeStyle::fromJsonText(t); });
  }
  models::EdgeStyle edgeStyle(const std::string& text) {
    return cached(edgeStyles_, text,
                  [](const std::string& t) { return models::EdgeStyle::fromJsonText(t); });
  }
  models::CloudStyle cloudStyle(const std::string& text) {
    return cached(cloudStyles_, text,
                  [](const std::string& t) { return models::CloudStyle::fromJsonText(t); });
  }
  models::ArrowLinkStyle arrowLinkStyle(const std::string& text) {
    return cached(arrowLinkStyles_, text,
                  [](const std::string& t) { return models::ArrowLinkStyle::fromJsonText(t); });
  }
  // Icon and tag lists repeat across nodes.
  std::vector<std::string> sharedTextList(const std::string& text) {
    // The empty text is answered before the cache, so "[]" never takes an entry; icons and tags
    // share one cache, since both are plain text lists.
    if (text == kEmptyList) return {};
    return cached(textLists_, text, decodeTextList);
  }
  std::vector<models::NodeAttribute> attributes(const std::string& text) {
    if (text == kEmptyList) return {};
    return cached(attributeLists_, text, decodeAttributes);
  }

 private:
  // Decodes a text the first time it is seen and stores the result under the exact text, so texts
  // differing only in spacing are decoded separately. decode runs before emplace, so a decode that
  // throws leaves no entry and the same text is tried again next time. The public methods return
  // by value, so each caller gets its own copy.
  template <typename T, typename Decode>
  static const T& cached(std::unordered_map<std::string, T>& cache, const std::string& text,
                         Decode decode) {
    auto it = cache.find(text);
    if (it == cache.end()) it = cache.emplace(text, decode(text)).first;
    return it->second;
  }

  std::unordered_map<std::string, models::NodeStyle> nodeStyles_;
  std::unordered_map<std::string, models::EdgeStyle> edgeStyles_;
  std::unordered_map<std::string, models::CloudStyle> cloudStyles_;
  std::unordered_map<std::string, models::ArrowLinkStyle> arrowLinkStyles_;
  std::unordered_map<std::string, std::vector<std::string>> textLists_;
  std::unordered_map<std::string, std::vector<models::NodeAttribute>> attributeLists_;
};

// Runs one column's decoding; a failure names the row and the column.
template <typename Decode>
auto decodeColumn(std::string_view rowKind, const std::string& rowId, std::string_view column,
                  Decode decode) -> decltype(decode()) {
  // Only JsonFormatException is rewrapped; other errors pass through unchanged. Example: kind
  // "Node", id n1 and column style_json give "Node n1: column style_json cannot be decoded: "
  // followed by the original message.
  try {
    return decode();
  } catch (const JsonFormatException& error) {
    std::string message(rowKind);
    message += ' ';
    message += rowId;
    message += ": column ";
    message += column;
    message += " cannot be decoded: ";
    message += error.what();
    throw MapLoadException(message);
  }
}

// Fills `node` (fresh, in its final place in the list) from the row.
void fillNode(storage::DbNode& row, ColumnDecoder& decoder, models::MindMapNode& node) {
  // The id is moved into the node first and `id` refers to node.id from then on, because row.id is
  // left moved-from while error messages still need it.
  node.id = std::move(row.id);
  const std::string& id = node.id;
  node.mapId = std::move(row.mapId);
  node.sheetId = std::move(row.sheetId);
  node.parentId = std::move(row.parentId);
  node.text = std::move(row.nodeText);
  node.noteHtml = std::move(row.noteHtml);
  node.detailHtml = std::move(row.detailHtml);
  node.imageRef = std::move(row.imageRef);
  node.link = std::move(row.link);
  node.positionX = row.positionX;
  node.positionY = row.positionY;
  node.collapsed = row.collapsed;
  node.positionSide = models::fromName<models::PositionSide>(row.positionSide);
  node.nodeType = models::fromName<models::NodeType>(row.nodeType);
  node.createdAt = row.createdAt;
  node.modifiedAt = row.modifiedAt;
  // A NULL column leaves the node's field as constructed; only present columns are decoded.
  if (row.styleJson) {
    node.style =
        decodeColumn("Node", id, "style_json", [&] { return decoder.nodeStyle(*row.styleJson); });
  }
  if (row.edgeStyleJson) {
    node.edgeStyle = decodeColumn("Node", id, "edge_style_json",
                                  [&] { return decoder.edgeStyle(*row.edgeStyleJson); });
  }
  if (row.iconsJson) {
    node.icons = decodeColumn("Node", id, "icons_json",
                              [&] { return decoder.sharedTextList(*row.iconsJson); });
  }
  if (row.tagsJson) {
    node.tags = decodeColumn("Node", id, "tags_json",
                             [&] { return decoder.sharedTextList(*row.tagsJson); });
  }
  if (row.attributesJson) {
    node.attributes = decodeColumn("Node", id, "attributes_json",
                                   [&] { return decoder.attributes(*row.attributesJson); });
  }
  if (row.cloudJson) {
    node.cloud =
        decodeColumn("Node", id, "cloud_json", [&] { return decoder.cloudStyle(*row.cloudJson); });
  }
  node.localisedStyleRef = std::move(row.localisedStyleRef);
  if (row.summaryOfJson) {
    // summary_of_json bypasses the decoder cache, so each node's list is decoded on its own.
    node.summaryOf = decodeColumn("Node", id, "summary_of_json",
                                  [&] { return decodeTextList(*row.summaryOfJson); });
  }
}

// Error messages use edge.id, since row.id has been moved out by then.
models::MindMapEdge toEdge(storage::DbEdge& row, ColumnDecoder& decoder) {
  models::MindMapEdge edge;
  edge.id = std::move(row.id);
  edge.mapId = std::move(row.mapId);
  edge.sheetId = std::move(row.sheetId);
  edge.sourceId = std::move(row.sourceId);
  edge.targetId = std::move(row.targetId);
  edge.label = std::move(row.label);
  if (row.styleJson) {
    edge.style = decodeColumn("Arrow link", edge.id, "style_json",
                              [&] { return decoder.arrowLinkStyle(*row.styleJson); });
  }
  return edge;
}

models::NamedStyle toNamedStyle(storage::DbNamedStyle& row, ColumnDecoder& decoder) {
  models::NamedStyle named;
  named.id = std::move(row.id);
  named.mapId = std::move(row.mapId);
  named.name = std::move(row.name);
  // The style column here is not optional: every named style row is decoded, and a text that does
  // not decode fails the whole load.
  named.style = decodeColumn("Named style", named.id, "style_json",
                             [&] { return decoder.nodeStyle(row.styleJson); });
  return named;
}

models::Boundary toBoundary(storage::DbBoundary& row) {
  models::Boundary boundary;
  boundary.id = std::move(row.id);
  boundary.mapId = std::move(row.mapId);
  boundary.sheetId = std::move(row.sheetId);
  // Boundary node id lists are decoded directly, without the cache.
  boundary.nodeIds = decodeColumn("Boundary", boundary.id, "node_ids_json",
                                  [&] { return decodeTextList(row.nodeIdsJson); });
  boundary.title = std::move(row.title);
  return boundary;
}

}  // namespace

// Sheets are read first because arrow links and boundaries are fetched sheet by sheet, in the
// order sheetsForMap returns the sheets. One ColumnDecoder serves every row of the load, so a
// style text shared by nodes, arrow links and named styles is decoded once per style type.
models::MindMap loadMindMap(storage::AppDatabase& database, std::string_view mapId) {
  std::optional<storage::DbMap> mapRow = database.mapById(mapId);
  if (!mapRow) {
    throw MapLoadException("Map " + std::string(mapId) + " not found");
  }

  models::MindMap map;
  map.id = std::move(mapRow->id);
  map.title = std::move(mapRow->title);
  map.sourceFormat = models::fromName<models::SourceFormat>(mapRow->sourceFormat);
  map.createdAt = mapRow->createdAt;
  map.modifiedAt = mapRow->modifiedAt;
  map.lastOpened = mapRow->lastOpened;

  ColumnDecoder decoder;

  std::vector<storage::DbSheet> sheetRows = database.sheetsForMap(mapId);
  map.sheets.reserve(sheetRows.size());
  for (auto& row : sheetRows) {
    map.sheets.push_back(models::Sheet{std::move(row.id), std::move(row.mapId),
                                       std::move(row.title), std::move(row.rootNodeId),
                                       static_cast<int>(row.displayOrder)});
  }

  // One allocation for the node list: a map's nodes take about a kilobyte
  // each, and regrowing the list would move all of them several times.
  map.nodes.reserve(database.nodeCountForMap(mapId));
  // Each row is filled straight into a new element at the end of the list; the element's reference
  // is taken anew per row, so a count below the real number only costs reallocation.
  database.forEachNodeOfMap(
      mapId, [&](storage::DbNode& row) { fillNode(row, decoder, map.nodes.emplace_back()); });

  // Arrow links come out grouped by sheet in sheet order, the grouping asStored reproduces.
  for (const auto& sheet : map.sheets) {
    for (auto& row : database.edgesForSheet(sheet.id)) {
      map.edges.push_back(toEdge(row, decoder));
    }
  }

  for (auto& row : database.namedStylesForMap(mapId)) {
    map.namedStyles.push_back(toNamedStyle(row, decoder));
  }

  for (const auto& sheet : map.sheets) {
    for (auto& row : database.boundariesForSheet(sheet.id)) {
      map.boundaries.push_back(toBoundary(row));
    }
  }

  return map;
}

// Each step mirrors a load: times are cut to whole seconds as stored, display properties reset to
// defaults, since loads do not read them, and sheets, nodes and named styles of another map id are
// dropped.
models::MindMap asStored(models::MindMap map) {
  map.createdAt = map.createdAt.truncatedToSeconds();
  map.modifiedAt = map.modifiedAt.truncatedToSeconds();
  if (map.lastOpened) map.lastOpened = map.lastOpened->truncatedToSeconds();
  map.properties = models::MapProperties();
  std::erase_if(map.sheets, [&](const models::Sheet& sheet) { return sheet.mapId != map.id; });
  // stable_sort keeps sheets with equal displayOrder in their given order.
  std::stable_sort(map.sheets.begin(), map.sheets.end(),
                   [](const models::Sheet& a, const models::Sheet& b) {
                     return a.displayOrder < b.displayOrder;
                   });
  std::erase_if(map.nodes, [&](const models::MindMapNode& node) { return node.mapId != map.id; });
  for (auto& node : map.nodes) {
    node.createdAt = node.createdAt.truncatedToSeconds();
    node.modifiedAt = node.modifiedAt.truncatedToSeconds();
  }
  // Arrow links and boundaries are read sheet by sheet.
  auto bySheet = [&map](auto& items) {
    // Items are moved into a new list sheet by sheet, so an item whose sheetId matches no
    // remaining sheet is lost with the old list. Example: sheets A then B and edges on B, A, C
    // become A, B, and the C edge is gone.
    std::remove_reference_t<decltype(items)> ordered;
    ordered.reserve(items.size());
    for (const auto& sheet : map.sheets) {
      for (auto& item : items) {
        if (item.sheetId == sheet.id) ordered.push_back(std::move(item));
      }
    }
    items = std::move(ordered);
  };
  bySheet(map.edges);
  bySheet(map.boundaries);
  // Named styles are read per map, so only the map id filter applies and their order is kept.
  std::erase_if(map.namedStyles,
                [&](const models::NamedStyle& style) { return style.mapId != map.id; });
  return map;
}

std::optional<models::MindMapNode> nodeFromRow(const storage::NodesCompanion& row) {
  // Every column must be present because the row is rebuilt whole; a partial write gives nullopt,
  // which applyNodeRows answers with a full reload.
  const bool complete =
      row.id.present() && row.mapId.present() && row.sheetId.present() && row.parentId.present() &&
      row.nodeText.present() && row.noteHtml.present() && row.detailHtml.present() &&
      row.imageRef.present() && row.link.present() && row.positionX.present() &&
      row.positionY.present() && row.collapsed.present() && row.positionSide.present() &&
      row.nodeType.present() && row.createdAt.present() && row.modifiedAt.present() &&
      row.styleJson.present() && row.edgeStyleJson.present() && row.iconsJson.present() &&
      row.tagsJson.present() && row.attributesJson.present() && row.cloudJson.present() &&
      row.summaryOfJson.present() && row.localisedStyleRef.present();
  if (!complete) return std::nullopt;
  storage::DbNode stored;
  stored.id = *row.id;
  stored.mapId = *row.mapId;
  stored.sheetId = *row.sheetId;
  stored.parentId = *row.parentId;
  stored.nodeText = *row.nodeText;
  stored.noteHtml = *row.noteHtml;
  stored.detailHtml = *row.detailHtml;
  stored.imageRef = *row.imageRef;
  stored.link = *row.link;
  stored.positionX = *row.positionX;
  stored.positionY = *row.positionY;
  stored.collapsed = *row.collapsed;
  stored.positionSide = *row.positionSide;
  stored.nodeType = *row.nodeType;
  // Times are stored in whole seconds.
  stored.createdAt = (*row.createdAt).truncatedToSeconds();
  stored.modifiedAt = (*row.modifiedAt).truncatedToSeconds();
  stored.styleJson = *row.styleJson;
  stored.edgeStyleJson = *row.edgeStyleJson;
  stored.iconsJson = *row.iconsJson;
  stored.tagsJson = *row.tagsJson;
  stored.attributesJson = *row.attributesJson;
  stored.cloudJson = *row.cloudJson;
  stored.summaryOfJson = *row.summaryOfJson;
  stored.localisedStyleRef = *row.localisedStyleRef;
  // A fresh decoder per call: nothing is cached across rows.
  ColumnDecoder decoder;
  models::MindMapNode node;
  fillNode(stored, decoder, node);
  return node;
}

// Both times are epoch second 0; every other field keeps its default.
models::MindMap placeholderMap(std::string_view mapId) {
  models::MindMap map;
  map.id = std::string(mapId);
  map.sourceFormat = models::SourceFormat::native;
  map.createdAt = util::DateTime::fromEpochSeconds(0);
  map.modifiedAt = util::DateTime::fromEpochSeconds(0);
  return map;
}

// Only ConnectionClosedException gives the placeholder; a missing map or a column that does not
// decode still throws.
models::MindMap loadMapData(storage::AppDatabase& database, std::string_view mapId) {
  try {
    return loadMindMap(database, mapId);
  } catch (const storage::ConnectionClosedException&) {
    return placeholderMap(mapId);
  }
}

MapDataProvider::MapDataProvider(DatabaseSource database)
    : database_(std::move(database)), holders_([this](const std::string& mapId) {
        auto holder = std::make_unique<Holder>([this, mapId] {
          // database_ is called on each run, so a reload reads the database current then, not the
          // one current at construction.
          std::shared_ptr<storage::AppDatabase> database = database_();
          return std::make_shared<const models::MindMap>(loadMapData(*database, mapId));
        });
        // Invalidating a new holder is what starts its first read; publish() sets publishing_ so
        // that an entry it makes skips it.
        if (!publishing_) holder->invalidate();
        return holder;
      }) {}

MapDataProvider::Holder& MapDataProvider::operator()(const std::string& mapId) {
  // keys_ records each id once, in first-use order, before holders_ makes the entry; an existing
  // entry marked stale is reloaded before it is returned.
  if (!holders_.contains(mapId)) {
    keys_.push_back(mapId);
  } else {
    refreshIfStale(mapId);
  }
  return holders_(mapId);
}

void MapDataProvider::invalidate(const std::string& mapId) {
  // Unknown ids are ignored, so no entry is made; clearing the stale flag keeps a later
  // refreshIfStale from reading it again.
  if (!holders_.contains(mapId)) return;
  stale_.erase(mapId);
  holders_(mapId).invalidate();
}

void MapDataProvider::publish(MapPtr map) {
  // A null map is ignored.
  if (!map) return;
  const std::string mapId = map->id;
  if (!holders_.contains(mapId)) keys_.push_back(mapId);
  stale_.erase(mapId);
  // A new entry is made without its first read: it would load what `map`
  // already is.
  publishing_ = true;
  // When the entry already exists the factory is not called, and set() below simply replaces its
  // value.
  Holder& holder = holders_(mapId);
  publishing_ = false;
  holder.set(state::AsyncValue<MapPtr>::data(std::move(map)));
}

bool MapDataProvider::applyNodeRows(const std::string& mapId,
                                    std::span<const storage::NodesCompanion> upserted,
                                    std::span<const std::string> removed) {
  // Not loaded: the next use reads it.
  if (!holders_.contains(mapId)) return false;
  Holder& holder = holders_(mapId);
  // A stale entry, or one holding no data yet, cannot be patched: a full reload is started and
  // false returned.
  if (stale_.contains(mapId) || !holder.value().hasData()) {
    invalidate(mapId);
    return false;
  }
  try {
    // All rows are converted before anything changes, so a missing column or a row of another map
    // fails before the copy is made, and the catch below reloads.
    std::vector<models::MindMapNode> rows;
    rows.reserve(upserted.size());
    for (const storage::NodesCompanion& row : upserted) {
      std::optional<models::MindMapNode> node = nodeFromRow(row);
      if (!node || node->mapId != mapId) throw MapLoadException("a written row cannot be applied");
      rows.push_back(std::move(*node));
    }
    std::shared_ptr<storage::AppDatabase> database = database_();
    // The loaded map is shared by everything that shows it and never changes
    // under them: the rows go into a copy that then takes its place.
    auto updated = std::make_shared<models::MindMap>(*holder.value().value());
    // The lambda runs at once; its early returns end only the merge, and the copy is set either
    // way.
    [&] {
      std::vector<models::MindMapNode>& nodes = updated->nodes;
      if (!removed.empty()) {
        // Removals come first, so an id both removed and upserted ends up present again, placed by
        // its order key.
        const std::unordered_set<std::string_view> gone(removed.begin(), removed.end());
        std::erase_if(nodes,
                      [&](const models::MindMapNode& node) { return gone.contains(node.id); });
      }
      if (rows.empty()) return;
      // The index maps each remaining id to its position; an upserted row with a known id replaces
      // that node and keeps its position.
      std::unordered_map<std::string_view, std::size_t> index;
      index.reserve(nodes.size());
      for (std::size_t i = 0; i < nodes.size(); ++i) index.emplace(nodes[i].id, i);
      // A new row takes its place in storage order, which the map's order
      // follows; the database tells the order keys.
      std::vector<std::pair<std::int64_t, models::MindMapNode>> added;
      for (models::MindMapNode& node : rows) {
        if (auto it = index.find(node.id); it != index.end()) {
          nodes[it->second] = std::move(node);
          continue;
        }
        // A new id asks the database for its order key; no key means the row is not stored, and
        // the whole patch falls back to a reload.
        std::optional<std::int64_t> key = database->nodeOrderKey(node.id);
        if (!key) throw MapLoadException("a written row is not stored");
        added.emplace_back(*key, std::move(node));
      }
      if (added.empty()) return;
      // Sorting by key makes the insertion points nondecreasing, so each search can start at the
      // previous point.
      std::sort(added.begin(), added.end(),
                [](const auto& a, const auto& b) { return a.first < b.first; });
      std::unordered_map<std::size_t, std::int64_t> probed;
      // keyAt queries the database only for positions a search probes and remembers each, so n
      // existing nodes cost about log n queries per added row rather than n.
      const auto keyAt = [&](std::size_t i) {
        auto it = probed.find(i);
        if (it != probed.end()) return it->second;
        std::optional<std::int64_t> key = database->nodeOrderKey(nodes[i].id);
        if (!key) throw MapLoadException("a node of the map is not stored");
        return probed.emplace(i, *key).first->second;
      };
      std::vector<std::size_t> places;
      places.reserve(added.size());
      for (const auto& [key, node] : added) {
        // Lower-bound search for the first existing node whose key is not below the new one.
        // Example: existing keys 10, 20, 30 and added 15, 35: for 15, middle 1 (20) sets high to
        // 1, middle 0 (10) sets low to 1, so place 1; for 35 the search starts at 1 and ends at 3;
        // the merge gives 10, 15, 20, 30, 35.
        std::size_t low = places.empty() ? 0 : places.back(), high = nodes.size();
        while (low < high) {
          const std::size_t middle = low + (high - low) / 2;
          if (keyAt(middle) < key) {
            low = middle + 1;
          } else {
            high = middle;
          }
        }
        places.push_back(low);
      }
      // One pass over the existing nodes, putting each added node at its place; added nodes with
      // equal places keep their key order.
      std::vector<models::MindMapNode> merged;
      merged.reserve(nodes.size() + added.size());
      std::size_t next = 0;
      for (std::size_t a = 0; a < added.size(); ++a) {
        while (next < places[a]) merged.push_back(std::move(nodes[next++]));
        merged.push_back(std::move(added[a].second));
      }
      while (next < nodes.size()) merged.push_back(std::move(nodes[next++]));
      nodes = std::move(merged);
    }();
    // Whoever holds the old pointer keeps the unchanged map; the holder now gives out the copy.
    holder.set(state::AsyncValue<MapPtr>::data(std::move(updated)));
    return true;
  } catch (const std::exception&) {
    // What is shown must be what is stored: read it all again.
    invalidate(mapId);
    return false;
  }
}

void MapDataProvider::invalidateAll() {
  // Clears every stale flag, then reloads each id seen so far, in first-use order.
  stale_.clear();
  for (const auto& key : keys_) holders_(key).invalidate();
}

void MapDataProvider::markAllStale() {
  // Only ids already in keys_ are flagged; an id first used later starts fresh.
  stale_.insert(keys_.begin(), keys_.end());
}

bool MapDataProvider::isStale(const std::string& mapId) const {
  return stale_.contains(mapId);
}

void MapDataProvider::refreshIfStale(const std::string& mapId) {
  // invalidate also clears the flag, so one marking causes one read.
  if (stale_.contains(mapId)) invalidate(mapId);
}

}  // namespace peltrix::map_view
