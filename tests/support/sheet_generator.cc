/*
 * Builds one sheet's nodes with ids node-0, node-1 and so on, root first and every parent before
 * its children. The deep and wide shapes use no randomness; the bushy shape draws every choice
 * from one mt19937, so the same seed gives the same sheet. openSheetMap wraps a sheet made with
 * the default seed in a one-sheet map.
 */
#include "sheet_generator.h"

#include <algorithm>
#include <array>
#include <random>

namespace peltrix::testing {

namespace {

using models::MindMapNode;

constexpr std::array<const char*, 8> kWords = {"market",   "Strategie", "budget", "équipe",
                                               "timeline", "Прогноз",   "研究",   "roadmap"};

MindMapNode makeNode(std::size_t index, std::optional<std::string> parent) {
  MindMapNode node;
  node.id = "node-" + std::to_string(index);
  node.mapId = "map";
  node.sheetId = "sheet";
  node.parentId = std::move(parent);
  node.text = "Topic " + std::to_string(index);
  return node;
}

}  // namespace

GeneratedSheet generateSheet(SheetShape shape, std::size_t nodeCount, std::uint32_t seed) {
  GeneratedSheet sheet;
  // A count of 0 still yields the root.
  nodeCount = std::max<std::size_t>(nodeCount, 1);
  sheet.nodes.reserve(nodeCount);
  sheet.nodes.push_back(makeNode(0, std::nullopt));
  sheet.rootId = sheet.nodes.front().id;

  switch (shape) {
    case SheetShape::deep:
      for (std::size_t i = 1; i < nodeCount; ++i) {
        // Each node's parent is the one before it, which gives a single chain.
        sheet.nodes.push_back(makeNode(i, sheet.nodes.back().id));
      }
      break;
    case SheetShape::wide:
      for (std::size_t i = 1; i < nodeCount; ++i) {
        sheet.nodes.push_back(makeNode(i, sheet.rootId));
        if (i % 2 == 0) sheet.nodes.back().positionSide = models::PositionSide::topOrLeft;
      }
      break;
    case SheetShape::bushy: {
      std::mt19937 random(seed);
      // Attach each new node under a recent node most of the time, so the
      // tree grows branches several levels deep with 2 to 8 children each.
      for (std::size_t i = 1; i < nodeCount; ++i) {
        // The parent is one of the last `window` nodes: at i = 3 the window is 3 and the parent is
        // 0, 1 or 2, and from i = 8 on it is one of the eight previous nodes.
        std::size_t window = std::min<std::size_t>(i, 8);
        std::size_t parent =
            i - 1 - std::uniform_int_distribution<std::size_t>(0, window - 1)(random);
        // About one time in five the parent is drawn again from all earlier nodes.
        if (random() % 5 == 0)
          parent = std::uniform_int_distribution<std::size_t>(0, i - 1)(random);
        MindMapNode node = makeNode(i, sheet.nodes[parent].id);
        // One roll drives several features through its remainders, so they overlap: roll 0 gets
        // detail, tags, an icon, a collapse and a manual position.
        unsigned roll = random() % 100;
        std::string text;
        for (unsigned w = 0, words = 1 + random() % 9; w < words; ++w) {
          if (!text.empty()) text += ' ';
          text += kWords[random() % kWords.size()];
        }
        node.text = text;
        if (roll < 10) node.detailHtml = "<p>Some <b>detail</b> text</p>";
        if (roll % 7 == 0) node.tags = {"q1", "review"};
        if (roll % 11 == 0) node.icons = {"idea"};
        if (roll % 23 == 0) node.collapsed = true;
        if (roll % 31 == 0) {
          node.positionX = static_cast<double>(random() % 2000) - 1000;
          node.positionY = static_cast<double>(random() % 2000) - 1000;
        }
        if (roll == 99 && i % 3 == 0) node.nodeType = models::NodeType::floating;
        // random() is drawn here only for children of the root, because && stops early.
        if (parent == 0 && random() % 2) node.positionSide = models::PositionSide::topOrLeft;
        sheet.nodes.push_back(std::move(node));
      }
      break;
    }
  }
  return sheet;
}

models::MindMap openSheetMap(SheetShape shape, std::size_t nodeCount) {
  GeneratedSheet sheet = generateSheet(shape, nodeCount);
  models::MindMap map;
  map.id = "bench";
  map.title = "Benchmark";
  map.sheets = {{"s", "bench", "Sheet", sheet.rootId, 0}};
  for (auto& node : sheet.nodes) {
    node.mapId = "bench";
    node.sheetId = "s";
    // Forced open so every node is drawn.
    node.collapsed = false;
  }
  map.nodes = std::move(sheet.nodes);
  return map;
}

}  // namespace peltrix::testing
