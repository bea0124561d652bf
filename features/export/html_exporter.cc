/*
 * Builds one HTML page by string concatenation. It writes a fixed head with the embedded style
 * sheet, uses the map title as both page title and heading, then writes the export tree as nested
 * unordered lists through the recursive writeNode, and ends with a footer link. Text taken from
 * the map passes through escapeHtml before it enters the page.
 */
#include "features/export/html_exporter.h"

#include "core/util/rich_html.h"
#include "features/export/export_text.h"
#include "features/export/export_tree.h"

namespace peltrix::exporting {
namespace {

// Everything between the <title> line and the body: the page's own style
// sheet, light and dark.
constexpr std::string_view kStyleLines =
    "<style>\n"
    ":root { --bg:#fff; --fg:#14161a; --muted:#5b6472; --line:#e3e7ee; "
    "--accent:#2f6feb; --note:#f7f9fc; }\n"
    "@media (prefers-color-scheme: dark) {\n"
    "  :root { --bg:#0f1216; --fg:#e8ebf0; --muted:#9aa4b2; --line:#262c35; "
    "--accent:#5b8cff; --note:#161b22; }\n"
    "}\n"
    "* { box-sizing:border-box; }\n"
    "body { margin:0; padding:32px 20px 64px; background:var(--bg); "
    "color:var(--fg);\n"
    "       font:16px/1.6 "
    "system-ui,-apple-system,\"Segoe UI\",Roboto,Helvetica,Arial,sans-serif; "
    "}\n"
    "main { max-width:820px; margin:0 auto; }\n"
    "h1 { font-size:1.9rem; line-height:1.25; margin:0 0 28px; "
    "letter-spacing:-0.02em; }\n"
    "ul { list-style:none; margin:0; padding-left:22px; }\n"
    "/* The connector lines are what make a nested list read as a *map* "
    "rather than an outline. */\n"
    "li { position:relative; padding:3px 0 3px 16px; }\n"
    "li::before { content:\"\"; position:absolute; left:0; top:0; bottom:0; "
    "border-left:1px solid var(--line); }\n"
    "li:last-child::before { bottom:auto; height:16px; }\n"
    "li::after { content:\"\"; position:absolute; left:0; top:16px; "
    "width:10px; border-top:1px solid var(--line); }\n"
    ".node { font-weight:500; }\n"
    ".note { margin:6px 0 8px; padding:10px 12px; background:var(--note); "
    "border:1px solid var(--line);\n"
    "        border-radius:8px; color:var(--muted); font-size:0.92rem; "
    "white-space:pre-wrap; }\n"
    "a { color:var(--accent); }\n"
    "footer { max-width:820px; margin:48px auto 0; padding-top:16px; "
    "border-top:1px solid var(--line);\n"
    "         color:var(--muted); font-size:0.85rem; }\n"
    "footer a { color:var(--muted); }\n"
    "</style>\n";

// Recursive, so the call depth equals the tree depth. Each node becomes an li holding its label,
// an optional note box and a nested ul of its children, and the li closes only after its children,
// which the connector-line CSS relies on.
void writeNode(std::string& out, const ExportTreeNode& tree) {
  const std::string title = escapeHtml(exportTitle(tree.node));
  std::string label = title;
  // Only a link that usableLink returns becomes an anchor. The href is escaped, so a double quote
  // inside it cannot end the attribute.
  if (const std::string* link = usableLink(tree.node)) {
    label = "<a href=\"" + escapeHtml(*link) + "\">" + title + "</a>";
  }
  out += "<li><span class=\"node\">" + label + "</span>\n";
  // The note is reduced to plain text and escaped. The white-space:pre-wrap rule on .note keeps
  // its line breaks visible.
  const std::string note = htmlToPlainText(tree.node.noteHtml);
  if (!note.empty()) {
    out += "<div class=\"note\">" + escapeHtml(note) + "</div>\n";
  }
  if (!tree.children.empty()) {
    out += "<ul>\n";
    for (const auto& child : tree.children) writeNode(out, child);
    out += "</ul>\n";
  }
  out += "</li>\n";
}

}  // namespace

std::string escapeHtml(std::string_view text) {
  return util::escapeHtmlText(text);
}

std::string HtmlExporter::exportMap(const models::MindMap& map) const {
  const std::string title = escapeHtml(map.title);
  const std::string website = kProductWebsite;
  std::string out =
      "<!DOCTYPE html>\n"
      "<html lang=\"en\">\n"
      "<head>\n"
      "<meta charset=\"utf-8\">\n"
      "<meta name=\"viewport\" content=\"width=device-width, "
      "initial-scale=1\">\n";
  out += "<title>" + title + "</title>\n";
  out += kStyleLines;
  out += "</head>\n<body>\n<main>\n";
  out += "<h1>" + title + "</h1>\n";
  out += "<ul>\n";
  // Roots are written as siblings inside one top-level ul, so a map with no nodes gives an empty
  // list under the heading.
  for (const auto& root : buildExportTree(map)) writeNode(out, root);
  out += "</ul>\n</main>\n<footer>\n";
  out += "  " + escapeHtml("Made with Peltrix") + " — <a href=\"" + website + "\">" +
         escapeHtml(website) + "</a>\n";
  out += "</footer>\n</body>\n</html>\n";
  return out;
}

}  // namespace peltrix::exporting
