/*
 * Computes the values shown on the node properties sheet from their arguments alone: a
 * contribution badge, a short age text and whether a node has anything to show.
 */
#include "features/map_view/node_properties.h"

#include "core/util/text.h"

namespace peltrix::map_view {

namespace {

// An absent text and one of blanks only both count as empty.
bool present(const std::optional<std::string>& text) {
  return text && !util::isBlank(*text);
}

}  // namespace

ContributionBadge contributionBadge(std::string_view contributionType) {
  // Types must match exactly; any other type, the empty one included, gets the AI badge.
  if (contributionType == "child_node") return {"NODE", 0xFF1976D2u};
  if (contributionType == "detail") return {"DETAIL", 0xFF2E7D32u};
  if (contributionType == "note") return {"NOTE", 0xFFF57F17u};
  if (contributionType == "link") return {"LINK", 0xFF7C4DFFu};
  return {"AI", 0xFF546E7Au};
}

std::string relativeDate(const util::DateTime& now, const util::DateTime& addedAt) {
  // Whole seconds, truncated; an addedAt later than now gives a negative count and "just now".
  // Example: 7199 s is at least 3600, so 7199 / 3600 = 1 and "1h ago".
  const std::int64_t seconds = (now.epochMicros() - addedAt.epochMicros()) / 1'000'000;
  if (seconds < 60) return "just now";
  if (seconds < 3600) return std::to_string(seconds / 60) + "m ago";
  if (seconds < 86400) return std::to_string(seconds / 3600) + "h ago";
  if (seconds < 7 * 86400) return std::to_string(seconds / 86400) + "d ago";
  // "YYYY-MM-DDThh:..." in local time; the year is written as it is.
  const std::string iso = addedAt.toIso8601();
  // The dash search starts after the first character, so a leading minus stays with the year;
  // leading zeros are then dropped ("0" if all zeros), and six characters from the dash add month
  // and day.
  const std::size_t dash = iso.find('-', 1);
  std::string year = iso.substr(0, dash);
  const std::size_t digits = year.find_first_not_of('0');
  year = digits == std::string::npos ? "0" : year.substr(digits);
  return year + iso.substr(dash, 6);
}

bool hasProperties(const models::MindMapNode& node, std::size_t contributionCount) {
  // A link counts only when non-empty; details and note only when not blank.
  return (node.link && !node.link->empty()) || !node.tags.empty() || !node.attributes.empty() ||
         present(node.detailHtml) || present(node.noteHtml) || contributionCount > 0;
}

}  // namespace peltrix::map_view
