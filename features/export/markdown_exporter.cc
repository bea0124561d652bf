#include "features/export/markdown_exporter.h"

#include "core/util/text.h"
#include "features/export/export_text.h"
#include "features/export/export_tree.h"

namespace peltrix::exporting {
namespace {

void writeNode(std::string& out, const ExportTreeNode& tree, size_t depth) {
  const std::string indent(depth * 2, ' ');
  const std::string title = exportTitle(tree.node);
  if (const std::string* link = usableLink(tree.node)) {
    out += indent + "- [" + title + "](" + *link + ")\n";
  } else {
    out += indent + "- " + title + "\n";
  }
  const std::string note = htmlToPlainText(tree.node.noteHtml);
  if (!note.empty()) {
    for (const std::string& line : util::split(note, '\n')) {
      out += indent + "  > " + util::trim(line) + "\n";
    }
  }
  for (const auto& child : tree.children) writeNode(out, child, depth + 1);
}

}  // namespace

std::string MarkdownExporter::exportMap(const models::MindMap& map) const {
  const std::string website = kProductWebsite;
  std::string out = "# " + map.title + "\n\n";
  for (const auto& root : buildExportTree(map)) writeNode(out, root, 0);
  out += "\n---\n\n";
  out += "*Made with Peltrix — [" + website + "](" + website + ")*\n";
  return out;
}

}  // namespace peltrix::exporting
