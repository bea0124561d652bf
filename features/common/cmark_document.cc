/*
 * Parses Markdown text once, at construction, with cmark-gfm and whichever of the four GitHub
 * extensions are registered. The parser and the tree it built stay alive together until
 * destruction. The static helpers turn cmark's possibly null C strings into std::string, giving an
 * empty string for null.
 */
#include "features/common/cmark_document.h"

#include <mutex>

namespace peltrix::common {

namespace {
std::once_flag extensionsRegistered;
}

CmarkDocument::CmarkDocument(std::string_view text) {
  // Registration runs once per process, even when documents are built on several threads at once,
  // and it comes before the extension lookups below.
  std::call_once(extensionsRegistered, [] { cmark_gfm_core_extensions_ensure_registered(); });
  // "~~" only: a lone tilde in prose ("~5 minutes") is not a strike.
  parser_ = cmark_parser_new(CMARK_OPT_DEFAULT | CMARK_OPT_STRIKETHROUGH_DOUBLE_TILDE);
  for (const char* name : {"table", "strikethrough", "autolink", "tasklist"}) {
    if (cmark_syntax_extension* extension = cmark_find_syntax_extension(name)) {
      cmark_parser_attach_syntax_extension(parser_, extension);
    }
  }
  cmark_parser_feed(parser_, text.data(), text.size());
  root_ = cmark_parser_finish(parser_);
}

CmarkDocument::~CmarkDocument() {
  if (root_) cmark_node_free(root_);
  if (parser_) cmark_parser_free(parser_);
}

std::string CmarkDocument::typeString(cmark_node* node) {
  const char* type = cmark_node_get_type_string(node);
  return type ? type : "";
}

std::string CmarkDocument::literal(cmark_node* node) {
  const char* text = cmark_node_get_literal(node);
  return text ? text : "";
}

}  // namespace peltrix::common
