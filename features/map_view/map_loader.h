// Reads a whole map from the database into the immutable model, and keeps
// the loaded map of each open map id for the screens that show it. Maps are
// re-read whole after every edit, so loading is one pass over the rows with
// shared work (style texts repeat) decoded once.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/models/mindmap.h"
#include "core/state/async_value.h"
#include "core/state/state_holder.h"
#include "core/storage/database.h"

namespace peltrix::map_view {

// The map does not exist, or one of its stored JSON columns cannot be
// decoded. The message is shown after "Error loading map:\n".
class MapLoadException : public std::runtime_error {
 public:
  explicit MapLoadException(const std::string& message) : std::runtime_error(message) {}
};

// Converts the map's rows back into a MindMap: enumeration names with their
// fallbacks, NULL style columns as default styles, NULL list columns as empty
// lists, and default display properties (the stored ones are not read).
// Throws MapLoadException ("Map <id> not found", or a column that does not
// decode); database errors pass through unchanged.
models::MindMap loadMindMap(storage::AppDatabase& database, std::string_view mapId);

// `map` as loadMindMap reads it back once AppDatabase::saveMindMap has stored
// it into a database that held no rows of it: the times cut to the second,
// the default display properties, the sheets in display order, and only the
// nodes, arrow links, named styles and boundaries a load finds (those of the
// map, arrow links and boundaries grouped by sheet). A map parsed from a file
// can so be shown while it is stored, without reading it back.
models::MindMap asStored(models::MindMap map);

// What is shown for a map whose connection was closed underneath the load:
// the id, an empty title, format native, times at the epoch, nothing else.
models::MindMap placeholderMap(std::string_view mapId);

// The node a load would make of `row` (the whole row, as an edit writes it),
// or none when a column is absent from it. Throws MapLoadException when a
// column does not decode.
std::optional<models::MindMapNode> nodeFromRow(const storage::NodesCompanion& row);

// loadMindMap, except that a closed connection (encryption migration or
// relocation in progress) gives the placeholder instead of an error.
models::MindMap loadMapData(storage::AppDatabase& database, std::string_view mapId);

// The loaded map per map id. Each entry keeps its last map until a reload
// replaces it; reloads read through the database that is current then. The
// map is shared, never copied: the screen, its layout and its scene all hold
// the very map the entry holds.
class MapDataProvider {
 public:
  using MapPtr = std::shared_ptr<const models::MindMap>;
  using Holder = state::QueryHolder<MapPtr>;
  using DatabaseSource = std::function<std::shared_ptr<storage::AppDatabase>()>;

  explicit MapDataProvider(DatabaseSource database);

  // The entry for `mapId`: loaded on first use, and read again when it was
  // marked stale since.
  Holder& operator()(const std::string& mapId);
  // Re-reads one map (after an edit, undo or redo).
  void invalidate(const std::string& mapId);
  // Makes `map` (which must have that id) the entry for its id without
  // reading the database: a map the caller holds in memory exactly as it is
  // stored, such as one just written from an imported file. Later reloads
  // read the database as usual.
  void publish(MapPtr map);
  // Brings the loaded map up to date with node rows just written, without
  // reading the rest: `upserted` rows replace their nodes in place or join
  // the list where the database orders them; `removed` ids leave it. When
  // the entry is not loaded, stale, or the rows cannot be applied, the map
  // is read again instead. Returns whether the rows were applied.
  bool applyNodeRows(const std::string& mapId, std::span<const storage::NodesCompanion> upserted,
                     std::span<const std::string> removed);
  // Re-reads every entry now.
  void invalidateAll();
  // The database connection changed underneath (lock, unlock, new key,
  // another directory): every entry is marked stale without reading
  // anything now, since the caller may be about to change the key or the
  // files. A stale entry is read again by its next use (operator() or
  // refreshIfStale); until then it keeps what it had.
  void markAllStale();
  bool isStale(const std::string& mapId) const;
  // Reads the entry again if it is stale; a screen that shows it calls this
  // when it comes back on screen.
  void refreshIfStale(const std::string& mapId);

 private:
  DatabaseSource database_;
  state::Family<Holder> holders_;
  std::vector<std::string> keys_;
  std::unordered_set<std::string> stale_;
  // Set while publish() makes an entry, which then skips its first read.
  bool publishing_ = false;
};

}  // namespace peltrix::map_view
