// Reading stored HTML fragments (notes, details, edited chat messages) for
// display. Fragments come from files, imports and language models, so the
// reader is a tolerant tokenizer, never an HTML engine: it keeps text, the
// inline styles the editor writes (b, i, u, s, mark and their synonyms), line
// ends, and links whose targets are safe to open; it drops script-like
// elements with their content and degrades every other tag to its text.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace peltrix::common {

// A fragment's text with its style switches and links as in-band marks
// (inline_markers.h), ready for the Markdown reader.
struct MarkedText {
  std::string text;
  std::vector<std::string> links;  // clickable targets, by the index in their mark
};

MarkedText readHtmlFragment(std::string_view html);

// The address a click may open: http and https addresses with a host, and
// mailto addresses, with surrounding white space removed and the scheme in
// lower case; nullopt for anything else (javascript:, data:, file:, relative
// paths, addresses with control characters).
std::optional<std::string> clickableLinkTarget(std::string_view url);

// Decodes character references in an attribute value: the named ones stored
// fragments use and numeric ones (&#106; &#x6A;). Unknown names stay as text.
std::string decodeAttributeValue(std::string_view value);

}  // namespace peltrix::common
