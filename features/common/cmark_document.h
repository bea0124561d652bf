// One cmark-gfm parse with the GitHub extensions attached (tables,
// strikethrough with "~~", autolinks, task lists); owns the parser and tree.
#pragma once

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm.h>

#include <string>
#include <string_view>

namespace peltrix::common {

class CmarkDocument {
 public:
  explicit CmarkDocument(std::string_view text);
  ~CmarkDocument();
  CmarkDocument(const CmarkDocument&) = delete;
  CmarkDocument& operator=(const CmarkDocument&) = delete;

  cmark_node* root() const { return root_; }

  // The extension's name of a node ("table", "table_row", "strikethrough",
  // "tasklist" …), or cmark's own type name.
  static std::string typeString(cmark_node* node);
  static std::string literal(cmark_node* node);

 private:
  cmark_parser* parser_ = nullptr;
  cmark_node* root_ = nullptr;
};

}  // namespace peltrix::common
