// XML reading shared by the importers: strict parsing with a readable error,
// element lookups by full or local name, text content and serialisation. All
// walks here are iterative, so a deeply nested document cannot exhaust the
// stack.
#pragma once

#include <memory>
#include <pugixml.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace peltrix::parsers {

// Parses UTF-8 XML text (already validated as UTF-8). White space between
// tags is kept so that serialised HTML reads as written. Throws
// XmlParseException naming `documentName` when the text is not well-formed
// or has no single root element.
std::unique_ptr<pugi::xml_document> parseXml(std::string_view text, std::string_view documentName);

// The element name without any namespace prefix.
std::string_view localName(const pugi::xml_node& node);

// First direct child element whose local name is `name` (prefix ignored).
pugi::xml_node firstChildLocal(const pugi::xml_node& parent, std::string_view name);

// First direct child element whose full name is `name`.
pugi::xml_node firstChildNamed(const pugi::xml_node& parent, std::string_view name);

// Every element below `node` (not the node itself) whose full name is `name`,
// in document order.
std::vector<pugi::xml_node> descendantsNamed(const pugi::xml_node& node, std::string_view name);

// All text below the node, concatenated in document order.
std::string textContent(const pugi::xml_node& node);

// The node written back as XML text, tags included, without added
// indentation.
std::string serialiseXml(const pugi::xml_node& node);

// Depth of the deepest element below `node` (the node itself is depth 0).
size_t elementDepth(const pugi::xml_node& node);

}  // namespace peltrix::parsers
