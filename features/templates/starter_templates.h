// The built-in catalogue of starter maps the user can begin from. Each
// template builds a fresh map with new identifiers every time it is used.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/models/mindmap.h"

namespace peltrix::templates {

// One node of a template tree: text, an optional plain-text note, children.
struct TemplateNode {
  std::string text;
  std::optional<std::string> note;
  std::vector<TemplateNode> children;
};

struct StarterTemplate {
  std::string id;
  std::string title;
  std::string description;
  // Material icon name shown beside the entry.
  std::string icon;
  std::function<models::MindMap()> build;
};

// The catalogue in display order: study, tour, reading, decision.
extern const std::vector<StarterTemplate> kStarterTemplates;

}  // namespace peltrix::templates
