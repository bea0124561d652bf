// What the map library does, without widgets: the list of stored maps that the
// library screen watches, and the operations that change it (create, create
// from a template, import, rename, delete), each returning the notice the
// screen shows. Also the export of one stored map to a file.
//
// Everything here runs on the main thread, where the database lives, except
// parseImport, which is pure and meant for a worker, and the storing of an
// import (import_store.h), which a worker does on a connection of its own.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/models/mindmap.h"
#include "core/state/async_value.h"
#include "core/storage/database.h"
#include "parsers/mind_map_parser.h"
#include "parsers/parser_registry.h"

namespace peltrix::exporting {
class MindMapExporter;
struct ExportOptions;
}  // namespace peltrix::exporting
namespace peltrix::templates {
struct StarterTemplate;
}

namespace peltrix::library {

// The notice texts of the library screen.
inline constexpr const char* kImportFailedPrefix = "Import failed: ";
inline constexpr const char* kUnsupportedFormatPrefix = "Unsupported format: ";
inline constexpr const char* kExportFailedPrefix = "Export failed: ";
inline constexpr const char* kExportedToPrefix = "Exported to ";
inline constexpr const char* kImportCancelled = "Import cancelled";
inline constexpr const char* kCreateFailedPrefix = "Could not create the map: ";
inline constexpr const char* kRenameFailedPrefix = "Could not rename the map: ";
inline constexpr const char* kDeleteFailedPrefix = "Could not delete the map: ";
inline constexpr const char* kOpenFailedPrefix = "Could not open the map: ";
// Opening goes ahead when only the record of it could not be written.
inline constexpr const char* kRecordOpenedFailedPrefix = "Could not record the map as opened: ";

// A stored map as the screens refer to it.
struct MapRef {
  std::string id;
  std::string title;
  bool operator==(const MapRef&) const = default;
};

// The result of reading and parsing a picked file, before anything is stored.
struct ParsedImport {
  std::string fileName;
  std::vector<models::MindMap> maps;
  // Set when nothing can be stored: the notice to show ("Unsupported format: …"
  // or "Import failed: …").
  std::optional<std::string> failure;
};

struct ImportOutcome {
  // The maps stored, in order (also those stored before a failure).
  std::vector<MapRef> saved;
  // "Imported …" on success; "Unsupported format: …", "Import failed: …" or
  // "Import cancelled".
  std::string message;
  bool succeeded = false;
  bool cancelled = false;
};

// The file an export produces: its bytes and the name the save dialog suggests.
struct ExportedFile {
  std::string bytes;
  std::string stem;
  std::string extension;
  std::string suggestedName() const { return stem + "." + extension; }
};

// Picks the importer by the file's extension and parses: the XMind importer
// gives one map per sheet, any other importer one map. Failures become the
// outcome's notice. Pure: safe on a worker thread.
ParsedImport parseImport(const parsers::PickedImportFile& file,
                         const parsers::ParserRegistry& registry);

// The notice of a successful import: the map's title for one map, else the
// number of maps and the file's name.
std::string importedMessage(const std::vector<MapRef>& saved, const std::string& fileName);

// Reads a picked file whole. Nothing for an empty file; a file that cannot be
// read throws std::runtime_error with the system's description.
std::optional<parsers::PickedImportFile> readImportFile(const std::filesystem::path& path);

// Writes an export to the path the user chose. When the file there already
// holds exactly these bytes it is left alone; otherwise it is replaced in one
// step, so a failed write never leaves half a file. Failures throw.
void writeExportFile(const std::filesystem::path& path, const std::string& bytes);

class MapLibrary {
 public:
  using DatabaseSource = std::function<std::shared_ptr<storage::AppDatabase>()>;
  // Most recently opened first (the repository's order).
  using MapsList = state::QueryHolder<std::vector<storage::DbMap>>;

  explicit MapLibrary(DatabaseSource database);

  MapsList& mapsList() { return mapsList_; }
  // Re-reads the list.
  void refresh() { mapsList_.invalidate(); }

  // A new map titled `name` with one sheet and one root node of that name.
  static models::MindMap buildEmptyMap(const std::string& name);

  // Each stores the map, re-reads the list and returns the map to open.
  MapRef createEmptyMap(const std::string& name);
  MapRef createFromTemplate(const templates::StarterTemplate& starter);

  // The file behind the shared connection (opened if it is not yet): where a
  // worker storing an import opens a connection of its own. Throws what
  // opening throws.
  std::filesystem::path databaseFile();

  // Nothing is written and no notice is due when the name equals the current
  // title; otherwise renames and returns "Renamed to “name”".
  std::optional<std::string> renameMap(const MapRef& map, const std::string& newName);
  // Deletes the map with all it holds; returns "“title” deleted".
  std::string deleteMap(const MapRef& map);

  // Records that the map was opened (the list is ordered by it).
  void markOpened(const std::string& mapId);

  // Loads the whole map and runs the exporter over it.
  ExportedFile exportMap(const std::string& mapId, const exporting::MindMapExporter& exporter);
  // The same with options: one file, or one per sheet (each named after the
  // map and its sheet) when the options ask for every sheet.
  std::vector<ExportedFile> exportMap(const std::string& mapId,
                                      const exporting::MindMapExporter& exporter,
                                      const exporting::ExportOptions& options);

 private:
  // Held for the length of one operation: the provider may hand out a new
  // object after the session re-keys or moves the database.
  std::shared_ptr<storage::AppDatabase> database() const { return databaseSource_(); }

  DatabaseSource databaseSource_;
  MapsList mapsList_;
};

}  // namespace peltrix::library
