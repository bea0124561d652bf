// Small hand-built maps for the AI prompt and context tests.
#pragma once

#include <optional>
#include <string>

#include "core/models/mindmap.h"
#include "support/node_fixture.h"

namespace peltrix::ai::testing {

inline models::MindMapNode node(const std::string& id, std::optional<std::string> parent,
                                const std::string& text, const std::string& sheet = "s1") {
  return peltrix::testing::plainNode("m1", sheet, id, std::move(parent), text);
}

// Cells ─┬─ Organelles ── Mitochondria (collapsed) ── Cristae
//        └─ Membrane
// Nodes in map order: Cells, Organelles, Mitochondria, Membrane, Cristae.
inline models::MindMap biologyMap() {
  models::MindMap map;
  map.id = "m1";
  map.title = "Biology";
  map.sheets = {{"s1", "m1", "Main", "11111111-aaaa-4aaa-8aaa-aaaaaaaaaaaa", 0}};
  models::MindMapNode root = node("11111111-aaaa-4aaa-8aaa-aaaaaaaaaaaa", std::nullopt, "Cells");
  root.noteHtml = "<p>The basic   unit &amp; more</p>";
  models::MindMapNode organelles =
      node("22222222-bbbb-4bbb-8bbb-bbbbbbbbbbbb", root.id, "Organelles");
  organelles.tags = {"core", "cell biology"};
  organelles.link = "  https://example.org/org  ";
  models::MindMapNode mito =
      node("33333333-cccc-4ccc-8ccc-cccccccccccc", organelles.id, "Mitochondria");
  mito.detailHtml = "<p>Power<br/>house</p><p>of the cell</p>";
  mito.collapsed = true;
  models::MindMapNode cristae = node("44444444-dddd-4ddd-8ddd-dddddddddddd", mito.id, "Cristae");
  models::MindMapNode membrane = node("55555555-eeee-4eee-8eee-eeeeeeeeeeee", root.id, "Membrane");
  membrane.attributes = {{"kind", "lipid"}, {"layers", "2"}};
  membrane.icons = {"idea", "star"};
  membrane.noteHtml = "   ";  // blank: no line
  membrane.link = " ";
  // Map order decides child order: Membrane is listed after Organelles'
  // subtree although it comes before Cristae here.
  map.nodes = {root, organelles, mito, membrane, cristae};
  return map;
}

}  // namespace peltrix::ai::testing
