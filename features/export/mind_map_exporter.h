// An output format a map can be exported to.
#pragma once

#include <string>

#include "core/models/mindmap.h"

namespace peltrix::exporting {

class MindMapExporter {
 public:
  virtual ~MindMapExporter() = default;

  virtual std::string id() const = 0;
  virtual std::string displayName() const = 0;
  virtual std::string description() const = 0;
  // File extension without the dot.
  virtual std::string extension() const = 0;
  // The whole file as UTF-8 bytes. Named exportMap because `export` is a
  // reserved word.
  virtual std::string exportMap(const models::MindMap& map) const = 0;
};

// The product's web page, linked from the footer of every export.
inline constexpr const char* kProductWebsite = "https://peltrix.app";

// What both exporters write for a node: its text trimmed or "(untitled)"; a
// link only when present, not blank and not an internal "node:" reference.
std::string exportTitle(const models::MindMapNode& node);
const std::string* usableLink(const models::MindMapNode& node);

}  // namespace peltrix::exporting
