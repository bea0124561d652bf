/*
 * Iterative helpers over pugixml trees. parseXml is the entry point and adds a single-root check
 * on top of pugixml's own parse. The lookups, textContent and elementDepth then walk the returned
 * tree with nextInside, a pre-order step that climbs through parents and stops at the node the
 * walk started from.
 */
#include "parsers/shared/xml_support.h"

#include <sstream>

#include "parsers/import_exceptions.h"
#include "parsers/shared/text_rules.h"

namespace peltrix::parsers {
namespace {

// parse_ws_pcdata keeps text nodes that hold only white space, which the root check in parseXml
// then has to skip as blank.
constexpr unsigned kParseOptions = pugi::parse_default | pugi::parse_ws_pcdata;

bool isText(const pugi::xml_node& node) {
  return node.type() == pugi::node_pcdata || node.type() == pugi::node_cdata;
}

// Next node after `node` in document order, staying inside `root`; with
// `descend` false the children of `node` are skipped.
pugi::xml_node nextInside(pugi::xml_node node, const pugi::xml_node& root, bool descend = true) {
  if (descend && node.first_child()) return node.first_child();
  // Climbs until some ancestor below root has a next sibling; reaching root ends the walk with a
  // null node.
  while (node && node != root) {
    if (node.next_sibling()) return node.next_sibling();
    node = node.parent();
  }
  return {};
}

}  // namespace

std::unique_ptr<pugi::xml_document> parseXml(std::string_view text, std::string_view documentName) {
  auto document = std::make_unique<pugi::xml_document>();
  const pugi::xml_parse_result result =
      document->load_buffer(text.data(), text.size(), kParseOptions, pugi::encoding_utf8);
  if (!result) {
    throw XmlParseException(std::string(documentName) +
                            " is not well-formed XML: " + result.description() + " (at offset " +
                            std::to_string(result.offset) + ")");
  }
  // The parser tolerates several top-level elements and stray text; a
  // well-formed document has exactly one root element and nothing else.
  size_t elements = 0;
  // Nodes other than elements and text are not counted; any non-blank top-level text forces the
  // count to 2 and so the second message.
  for (const pugi::xml_node& child : document->children()) {
    if (child.type() == pugi::node_element) {
      ++elements;
    } else if (isText(child) && !isBlank(child.value())) {
      elements = 2;
    }
  }
  if (elements != 1) {
    throw XmlParseException(std::string(documentName) + " is not well-formed XML: " +
                            (elements == 0 ? "no root element" : "content after the root element"));
  }
  return document;
}

std::string_view localName(const pugi::xml_node& node) {
  const std::string_view name = node.name();
  // The last colon splits the name: "svg:rect" gives "rect", and a name without a colon comes back
  // whole.
  const size_t colon = name.rfind(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

pugi::xml_node firstChildLocal(const pugi::xml_node& parent, std::string_view name) {
  for (const pugi::xml_node& child : parent.children()) {
    if (child.type() == pugi::node_element && localName(child) == name) {
      return child;
    }
  }
  return {};
}

pugi::xml_node firstChildNamed(const pugi::xml_node& parent, std::string_view name) {
  for (const pugi::xml_node& child : parent.children()) {
    if (child.type() == pugi::node_element && child.name() == name) {
      return child;
    }
  }
  return {};
}

std::vector<pugi::xml_node> descendantsNamed(const pugi::xml_node& node, std::string_view name) {
  std::vector<pugi::xml_node> found;
  for (pugi::xml_node n = node.first_child(); n; n = nextInside(n, node)) {
    if (n.type() == pugi::node_element && n.name() == name) found.push_back(n);
  }
  return found;
}

std::string textContent(const pugi::xml_node& node) {
  // A text node is its own content; an element with no text below it returns an empty string.
  if (isText(node)) return node.value();
  std::string out;
  for (pugi::xml_node n = node.first_child(); n; n = nextInside(n, node)) {
    if (isText(n)) out += n.value();
  }
  return out;
}

std::string serialiseXml(const pugi::xml_node& node) {
  std::ostringstream out;
  node.print(out, "", pugi::format_raw, pugi::encoding_utf8);
  return out.str();
}

size_t elementDepth(const pugi::xml_node& node) {
  size_t deepest = 0;
  size_t depth = 0;
  pugi::xml_node n = node.first_child();
  // Children sit at depth 1, and only element nodes raise the maximum. Example: for
  // <a><b><c/></b>x</a> started from a, b is at 1 and c at 2; the climb from c back to b and on to
  // x leaves depth at 1, so the result is 2.
  if (n) depth = 1;
  while (n) {
    if (n.type() == pugi::node_element && depth > deepest) deepest = depth;
    if (n.first_child()) {
      n = n.first_child();
      ++depth;
      continue;
    }
    while (n && n != node && !n.next_sibling()) {
      n = n.parent();
      --depth;
    }
    if (!n || n == node) break;
    n = n.next_sibling();
  }
  return deepest;
}

}  // namespace peltrix::parsers
