// Identifier handling of one import: every identifier found in a file is
// replaced by a fresh UUID, and references are translated through the table.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace peltrix::parsers {

class IdTable {
 public:
  // Enters `fileId` with a new UUID unless it is already known; returns its
  // entry.
  const std::string& enter(const std::string& fileId);
  // The entry for `fileId`, or null.
  const std::string* find(const std::string& fileId) const;
  // The entry for `fileId`, or `fileId` itself when the table lacks it.
  std::string translateOrKeep(const std::string& fileId) const;
  // Makes room for `count` identifiers, so entering them never rehashes.
  void reserve(std::size_t count) { ids_.reserve(count); }

 private:
  std::unordered_map<std::string, std::string> ids_;
};

// Guards against a file that gives two entities of one kind the same
// identifier: the first keeps its translated identifier, later ones get a
// fresh UUID, so no two entities of the result share an identifier.
class UniqueIds {
 public:
  std::string claim(std::string id);
  void reserve(std::size_t count) { used_.reserve(count); }

 private:
  std::unordered_set<std::string> used_;
};

}  // namespace peltrix::parsers
