/*
 * Carries out the library's operations on the shared database and the file work around imports and
 * exports. An import goes in steps: readImportFile loads the picked file, parseImport turns it
 * into maps without touching the database, and importedMessage words the notice once the maps are
 * stored. Each MapLibrary operation fetches the database from its source for that one call,
 * writes, then calls refresh so the watched list re-reads. An export loads the whole map, runs an
 * exporter and names each file after the map, and writeExportFile puts the bytes on disk.
 */
#include "features/library/map_library.h"

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "core/platform/atomic_file.h"
#include "core/util/date_time.h"
#include "core/util/errors.h"
#include "core/util/uuid.h"
#include "features/export/export_text.h"
#include "features/export/mind_map_exporter.h"
#include "features/map_view/map_loader.h"
#include "features/templates/starter_templates.h"
#include "parsers/xmind_parser.h"

namespace peltrix::library {

namespace fs = std::filesystem;

namespace {

std::string inQuotes(const std::string& text) {
  return "\"" + text + "\"";
}

// The curly quotes the rename and delete notices use.
std::string curlyQuoted(const std::string& text) {
  return "\u201c" + text + "\u201d";
}

}  // namespace

ParsedImport parseImport(const parsers::PickedImportFile& file,
                         const parsers::ParserRegistry& registry) {
  ParsedImport result;
  result.fileName = file.name;
  const parsers::MindMapParser* parser = registry.parserFor(file.name);
  if (parser == nullptr) {
    result.failure = kUnsupportedFormatPrefix + file.name;
    return result;
  }
  try {
    // Of the parsers, only the XMind one is singled out by its type. It returns one map per sheet,
    // while every other parser returns exactly one map.
    if (const auto* xmind = dynamic_cast<const parsers::XMindParser*>(parser)) {
      result.maps = xmind->parseAsSeparateMaps(file.bytes, file.name);
    } else {
      result.maps.push_back(parser->parse(file.bytes, file.name));
    }
  } catch (...) {
    // Maps a partial parse left behind are dropped, so a failure never comes with maps to store.
    result.maps.clear();
    result.failure = kImportFailedPrefix + util::describeCurrentException();
  }
  return result;
}

std::string importedMessage(const std::vector<MapRef>& saved, const std::string& fileName) {
  // One map titled Plan gives Imported "Plan". Zero maps, or 3 maps from a.xmind, take the count
  // form, as in Imported 3 maps from "a.xmind".
  if (saved.size() == 1) return "Imported " + inQuotes(saved.front().title);
  return "Imported " + std::to_string(saved.size()) + " maps from " + inQuotes(fileName);
}

std::optional<parsers::PickedImportFile> readImportFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    // errno still holds the reason the open failed, such as a missing file or a denied permission.
    throw std::runtime_error(path.filename().string() + ": " +
                             std::generic_category().message(errno));
  }
  std::ostringstream content;
  content << in.rdbuf();
  if (in.bad()) {
    throw std::runtime_error(path.filename().string() + ": could not be read");
  }
  std::string bytes = std::move(content).str();
  // An empty file gives nothing instead of reaching a parser.
  if (bytes.empty()) return std::nullopt;
  return parsers::PickedImportFile{path.filename().string(), std::move(bytes)};
}

void writeExportFile(const fs::path& path, const std::string& bytes) {
  // A file of the same size is not proof of the same content: only skip the
  // write when the bytes really are those already there.
  std::error_code error;
  // The error_code overloads keep a missing or unreadable file from throwing. A failed file_size
  // sets error, so a size that only happens to match is still rejected.
  if (fs::is_regular_file(path, error) && fs::file_size(path, error) == bytes.size() && !error) {
    std::ifstream in(path, std::ios::binary);
    std::string existing(bytes.size(), '\0');
    // A short read or any differing byte falls through to a full rewrite.
    if (in.read(existing.data(), static_cast<std::streamsize>(existing.size())) &&
        existing == bytes) {
      return;
    }
  }
  platform::writeFileAtomically(path, bytes);
}

MapLibrary::MapLibrary(DatabaseSource database)
    : databaseSource_(std::move(database)),
      mapsList_([this] { return this->database()->allMaps(); }) {}

models::MindMap MapLibrary::buildEmptyMap(const std::string& name) {
  const util::DateTime now = util::DateTime::now();
  models::MindMap map;
  map.id = util::uuidV4();
  map.title = name;
  map.sourceFormat = models::SourceFormat::native;
  map.createdAt = now;
  map.modifiedAt = now;

  models::Sheet sheet;
  sheet.id = util::uuidV4();
  sheet.mapId = map.id;
  sheet.title = name;
  sheet.displayOrder = 0;
  // The root node's id is chosen here, before the node exists, so that the sheet and the node
  // share it.
  sheet.rootNodeId = util::uuidV4();

  models::MindMapNode root;
  root.id = sheet.rootNodeId;
  root.mapId = map.id;
  root.sheetId = sheet.id;
  root.text = name;
  root.createdAt = now;
  root.modifiedAt = now;
  root.positionSide = models::PositionSide::bottomOrRight;
  root.nodeType = models::NodeType::normal;

  map.sheets.push_back(std::move(sheet));
  map.nodes.push_back(std::move(root));
  return map;
}

MapRef MapLibrary::createEmptyMap(const std::string& name) {
  const models::MindMap map = buildEmptyMap(name);
  database()->saveMindMap(map);
  // The list is re-read only after the write, so it already holds the new map.
  refresh();
  return {map.id, map.title};
}

MapRef MapLibrary::createFromTemplate(const templates::StarterTemplate& starter) {
  const models::MindMap map = starter.build();
  database()->saveMindMap(map);
  refresh();
  return {map.id, map.title};
}

std::filesystem::path MapLibrary::databaseFile() {
  fs::path file = database()->connection().filePath();
  // An in-memory database has no file a second connection could open.
  if (file.empty()) throw std::runtime_error("The database is not stored in a file");
  return file;
}

std::optional<std::string> MapLibrary::renameMap(const MapRef& map, const std::string& newName) {
  // The names are compared byte for byte, so a change only in letter case still renames.
  if (newName == map.title) return std::nullopt;
  database()->renameMap(map.id, newName);
  refresh();
  return "Renamed to " + curlyQuoted(newName);
}

std::string MapLibrary::deleteMap(const MapRef& map) {
  database()->deleteMap(map.id);
  refresh();
  return curlyQuoted(map.title) + " deleted";
}

void MapLibrary::markOpened(const std::string& mapId) {
  database()->markMapOpened(mapId);
  refresh();
}

ExportedFile MapLibrary::exportMap(const std::string& mapId,
                                   const exporting::MindMapExporter& exporter) {
  // Loading goes by id, so an export reads the stored map, not anything unsaved on screen.
  const models::MindMap map = map_view::loadMindMap(*database(), mapId);
  return {exporter.exportMap(map), exporting::safeFileStem(map.title), exporter.extension()};
}

std::vector<ExportedFile> MapLibrary::exportMap(const std::string& mapId,
                                                const exporting::MindMapExporter& exporter,
                                                const exporting::ExportOptions& options) {
  const models::MindMap map = map_view::loadMindMap(*database(), mapId);
  std::vector<ExportedFile> files;
  for (exporting::ExportPart& part : exporter.exportParts(map, options)) {
    // A map Trip whose part belongs to sheet Day 1 gets its stem from "Trip - Day 1". A part
    // without a sheet title takes the map title alone.
    const std::string name = part.sheetTitle ? map.title + " - " + *part.sheetTitle : map.title;
    files.push_back({std::move(part.bytes), exporting::safeFileStem(name), exporter.extension()});
  }
  return files;
}

}  // namespace peltrix::library
