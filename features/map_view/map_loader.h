// Reads a whole map from the database into the immutable model, and keeps
// the loaded map of each open map id for the screens that show it. Maps are
// re-read whole after every edit, so loading is one pass over the rows with
// shared work (style texts repeat) decoded once.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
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

// What is shown for a map whose connection was closed underneath the load:
// the id, an empty title, format native, times at the epoch, nothing else.
models::MindMap placeholderMap(std::string_view mapId);

// loadMindMap, except that a closed connection (encryption migration or
// relocation in progress) gives the placeholder instead of an error.
models::MindMap loadMapData(storage::AppDatabase& database, std::string_view mapId);

// The loaded map per map id. Each entry keeps its last map until a reload
// replaces it; reloads read through the database that is current then.
class MapDataProvider {
 public:
  using Holder = state::QueryHolder<models::MindMap>;
  using DatabaseSource = std::function<std::shared_ptr<storage::AppDatabase>()>;

  explicit MapDataProvider(DatabaseSource database);

  // The entry for `mapId`, loaded on first use.
  Holder& operator()(const std::string& mapId);
  // Re-reads one map (after an edit, undo or redo).
  void invalidate(const std::string& mapId);
  // Re-reads every entry (the database instance changed).
  void invalidateAll();

 private:
  DatabaseSource database_;
  state::Family<Holder> holders_;
  std::vector<std::string> keys_;
};

}  // namespace peltrix::map_view
