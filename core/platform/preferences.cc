/*
 * Keeps string preferences as one JSON object in a file, with no copy held in memory. Every get
 * reads the whole file through load. Every set or remove loads the map, changes it and rewrites
 * the file atomically through store. The memory store keeps its map in values_ instead.
 */
#include "core/platform/preferences.h"

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "core/platform/atomic_file.h"
#include "core/platform/paths.h"

namespace peltrix::platform {

FilePreferencesStore::FilePreferencesStore(std::filesystem::path file) : file_(std::move(file)) {}
FilePreferencesStore::FilePreferencesStore()
    : FilePreferencesStore(appSupportDirectory() / "preferences.json") {}

std::map<std::string, std::string> FilePreferencesStore::load() const {
  std::map<std::string, std::string> values;
  std::ifstream in(file_, std::ios::binary);
  if (!in) return values;
  std::stringstream text;
  text << in.rdbuf();
  // With exceptions off, invalid text parses to a discarded value, which fails is_object, so a
  // damaged file reads as an empty map.
  const auto json = nlohmann::json::parse(text.str(), nullptr, false);
  if (!json.is_object()) return values;
  for (const auto& [key, value] : json.items()) {
    // Non-string values, such as numbers, are skipped and so vanish at the next store.
    if (value.is_string()) values[key] = value.get<std::string>();
  }
  return values;
}

void FilePreferencesStore::store(const std::map<std::string, std::string>& values) {
  nlohmann::json json = nlohmann::json::object();
  for (const auto& [key, value] : values) json[key] = value;
  // The application-support directory is not created elsewhere; this throws if it cannot be made.
  std::filesystem::create_directories(file_.parent_path());
  writeFileAtomically(file_, json.dump(2) + "\n");
}

std::optional<std::string> FilePreferencesStore::getString(const std::string& key) const {
  auto values = load();
  auto it = values.find(key);
  if (it == values.end()) return std::nullopt;
  return it->second;
}

void FilePreferencesStore::setString(const std::string& key, const std::string& value) {
  auto values = load();
  values[key] = value;
  store(values);
}

void FilePreferencesStore::remove(const std::string& key) {
  auto values = load();
  // erase returns 0 for an absent key, so the file is not rewritten.
  if (values.erase(key)) store(values);
}

std::optional<std::string> MemoryPreferencesStore::getString(const std::string& key) const {
  auto it = values_.find(key);
  if (it == values_.end()) return std::nullopt;
  return it->second;
}

}  // namespace peltrix::platform
