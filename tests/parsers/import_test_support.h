// Helpers for importer tests: ZIP archives built in memory with libzip, the
// project's fixture files, and identifier checks.
#pragma once

#include <zip.h>

#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "core/models/mindmap.h"

namespace peltrix::parsers::testing {

// A ZIP archive holding the entries in order; a name ending in "/" is a
// directory entry.
inline std::string buildZip(const std::vector<std::pair<std::string, std::string>>& entries) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
  if (buffer == nullptr) throw std::runtime_error("zip buffer");
  zip_source_keep(buffer);
  zip_t* archive = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
  if (archive == nullptr) throw std::runtime_error("zip open");
  for (const auto& [name, content] : entries) {
    if (!name.empty() && name.back() == '/') {
      zip_dir_add(archive, name.c_str(), ZIP_FL_ENC_UTF_8);
      continue;
    }
    zip_source_t* file = zip_source_buffer(archive, content.data(), content.size(), 0);
    if (zip_file_add(archive, name.c_str(), file, ZIP_FL_ENC_UTF_8) < 0) {
      zip_source_free(file);
      throw std::runtime_error("zip add " + name);
    }
  }
  if (zip_close(archive) < 0) throw std::runtime_error("zip close");
  std::string bytes;
  if (zip_source_open(buffer) < 0) throw std::runtime_error("zip reopen");
  char chunk[8192];
  for (zip_int64_t got; (got = zip_source_read(buffer, chunk, sizeof chunk)) > 0;) {
    bytes.append(chunk, static_cast<size_t>(got));
  }
  zip_source_close(buffer);
  zip_source_free(buffer);
  return bytes;
}

inline std::string readBinaryFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot open " + path);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

inline std::string projectFixture(const std::string& relative) {
  return readBinaryFile(std::string(PELTRIX_SOURCE_DIR) + "/tests/fixtures/" + relative);
}

inline std::string sharedFixture(const std::string& relative) {
  return readBinaryFile(std::string(PELTRIX_SHARED_FIXTURES) + "/" + relative);
}

// Every identifier the map carries for its own entities.
inline std::vector<std::string> entityIds(const models::MindMap& map) {
  std::vector<std::string> ids{map.id};
  for (const auto& sheet : map.sheets) ids.push_back(sheet.id);
  for (const auto& node : map.nodes) ids.push_back(node.id);
  for (const auto& edge : map.edges) ids.push_back(edge.id);
  for (const auto& style : map.namedStyles) ids.push_back(style.id);
  for (const auto& boundary : map.boundaries) ids.push_back(boundary.id);
  return ids;
}

inline bool isCanonicalUuid(const std::string& id) {
  if (id.size() != 36) return false;
  for (size_t i = 0; i < id.size(); ++i) {
    const char c = id[i];
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (c != '-') return false;
    } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
      return false;
    }
  }
  return id[14] == '4';
}

inline const models::MindMapNode* nodeWithText(const models::MindMap& map,
                                               const std::string& text) {
  for (const auto& node : map.nodes) {
    if (node.text == text) return &node;
  }
  return nullptr;
}

inline const models::MindMapNode* nodeWithId(const models::MindMap& map, const std::string& id) {
  for (const auto& node : map.nodes) {
    if (node.id == id) return &node;
  }
  return nullptr;
}

}  // namespace peltrix::parsers::testing
