#include "features/export/markdown_exporter.h"

#include "core/util/text.h"
#include "features/export/export_text.h"
#include "features/export/export_tree.h"

namespace peltrix::exporting {
namespace {

// Appends piece by piece: a large map is tens of thousands of lines, and
// joining each line first would build and drop several strings per node.
void writeNode(std::string& out, const ExportTreeNode& tree, size_t depth) {
  const size_t indent = depth * 2;
  out.append(indent, ' ');
  if (const std::string* link = usableLink(tree.node)) {
    out += "- [";
    out += exportTitle(tree.node);
    out += "](";
    out += *link;
    out += ")\n";
  } else {
    out += "- ";
    out += exportTitle(tree.node);
    out += '\n';
  }
  const std::string note = htmlToPlainText(tree.node.noteHtml);
  if (!note.empty()) {
    for (const std::string& line : util::split(note, '\n')) {
      out.append(indent, ' ');
      out += "  > ";
      out += util::trim(line);
      out += '\n';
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
