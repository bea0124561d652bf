// Helpers for importer tests: ZIP archives built in memory with libzip, the
// project's fixture files, and identifier checks.
#pragma once

#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "core/models/mindmap.h"
#include "support/zip_builder.h"

namespace peltrix::parsers::testing {

using peltrix::testing::buildZip;

// Reads the whole file as raw bytes and throws std::runtime_error naming the path if it cannot be
// opened.
inline std::string readBinaryFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot open " + path);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Resolves a path relative to tests/fixtures under the source directory given by
// PELTRIX_SOURCE_DIR at build time.
inline std::string projectFixture(const std::string& relative) {
  return readBinaryFile(std::string(PELTRIX_SOURCE_DIR) + "/tests/fixtures/" + relative);
}

// Every identifier the map carries for its own entities.
inline std::vector<std::string> entityIds(const models::MindMap& map) {
  // Order: the map, sheets, nodes, edges, named styles and boundaries. Edge endpoints and parent
  // ids are references, not owned ids, so they are left out.
  std::vector<std::string> ids{map.id};
  for (const auto& sheet : map.sheets) ids.push_back(sheet.id);
  for (const auto& node : map.nodes) ids.push_back(node.id);
  for (const auto& edge : map.edges) ids.push_back(edge.id);
  for (const auto& style : map.namedStyles) ids.push_back(style.id);
  for (const auto& boundary : map.boundaries) ids.push_back(boundary.id);
  return ids;
}

// Requires 36 characters, hyphens at 8, 13, 18 and 23, lower-case hex everywhere else, and '4' at
// index 14, the version digit.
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
  // Returns the first match, or nullptr when none matches. The pointer points into map.nodes and
  // stays valid only while that vector is unchanged.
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
