// Value rules of the node properties sheet: which sections a node has, the
// badge of an AI contribution by its type, and how long ago it was added.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/models/mindmap_node.h"
#include "core/util/date_time.h"

namespace peltrix::map_view {

struct ContributionBadge {
  std::string_view label;
  std::uint32_t argb;
  bool operator==(const ContributionBadge&) const = default;
};

// "child_node" NODE, "detail" DETAIL, "note" NOTE, "link" LINK, else AI.
ContributionBadge contributionBadge(std::string_view contributionType);

// "just now", "5m ago", "3h ago", "6d ago", or the local date "2026-03-01"
// from a week on.
std::string relativeDate(const util::DateTime& now, const util::DateTime& addedAt);

// Whether any of the sheet's sections has something to show: link, tags,
// attributes, details, note (none of them blank) or AI contributions. A
// node without any gets the compact "No properties" card instead, unless
// the AI section was asked for.
bool hasProperties(const models::MindMapNode& node, std::size_t contributionCount);

}  // namespace peltrix::map_view
