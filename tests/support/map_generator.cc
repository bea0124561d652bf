/*
 * Builds a MindMap from one std::mt19937 seeded by the caller: first the map id and named styles,
 * then up to five sheets. Each sheet is a breadth-first tree whose nodes get a style by depth and
 * random optional content, followed by some arrow links. Every id, word and choice comes from that
 * one generator in a fixed order, so moving, adding or removing any draw changes all later output
 * for the same seed. generateOneSheetMap then folds the other sheets into the first.
 */
#include "map_generator.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace peltrix::testing {

namespace {

using models::MindMap;
using models::MindMapNode;

// The base for all times; each node adds its index in map.nodes, so every node has its own
// creation second.
constexpr std::int64_t kBaseTime = 1'700'000'000;

constexpr std::array<const char*, 16> kWords = {
    "market",  "Strategie", "budget", "research", "équipe",  "timeline", "risk", "customer",
    "Прогноз", "design",    "launch", "feedback", "roadmap", "quality",  "研究", "hiring"};
constexpr std::array<const char*, 6> kIcons = {"idea", "button_ok", "yes",
                                               "help", "flag-blue", "stop-sign"};
constexpr std::array<const char*, 10> kTags = {"urgent", "later", "q1",   "q2",      "blocked",
                                               "review", "done",  "idea", "finance", "ops"};
constexpr std::array<const char*, 4> kBranchColors = {"#E53935", "#1E88E5", "#43A047", "#FB8C00"};

class Generator {
 public:
  explicit Generator(std::uint32_t seed) : random_(seed) {}

  MindMap run(std::size_t nodeCount) {
    MindMap map;
    map.id = nextId();
    map.title = "Generated map " + std::to_string(nodeCount);
    map.sourceFormat = models::SourceFormat::native;
    map.createdAt = util::DateTime::fromEpochSeconds(kBaseTime);
    map.modifiedAt = util::DateTime::fromEpochSeconds(kBaseTime + 60);

    buildNamedStyles(map);

    // One sheet per 5000 nodes, clamped to 1..5: 12000 gives 2, 3 gives 1, and 40000 gives 5.
    std::size_t sheetCount = std::clamp<std::size_t>(nodeCount / 5000, 1, 5);
    sheetCount = std::min(sheetCount, std::max<std::size_t>(nodeCount, 1));
    std::size_t remaining = nodeCount;
    for (std::size_t s = 0; s < sheetCount; ++s) {
      // Splits evenly and puts the remainder on the later sheets: 10001 nodes over 2 sheets gives
      // 5000, then 5001.
      std::size_t share = remaining / (sheetCount - s);
      remaining -= share;
      buildSheet(map, static_cast<int>(s), share);
    }
    return map;
  }

 private:
  std::string nextId() {
    std::uniform_int_distribution<std::uint32_t> word;
    std::uint32_t a = word(random_), b = word(random_), c = word(random_), d = word(random_);
    char text[37];
    // Lays the four random words out in the 8-4-4-4-12 form of a random UUID, with the version
    // digit fixed at 4 and the variant bits set by 0x8000 | (c & 0x3fff); the 36 characters plus
    // terminator fill text[37].
    std::snprintf(text, sizeof text, "%08x-%04x-4%03x-%04x-%04x%08x", a, b & 0xffff,
                  (b >> 16) & 0x0fff, 0x8000 | (c & 0x3fff), c >> 16, d);
    return text;
  }

  bool chance(double probability) { return std::bernoulli_distribution(probability)(random_); }
  // count must be at least 1; the result lies in 0..count-1.
  std::size_t pick(std::size_t count) {
    return std::uniform_int_distribution<std::size_t>(0, count - 1)(random_);
  }
  int between(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }

  std::string words(int count) {
    std::string text;
    for (int i = 0; i < count; ++i) {
      if (i > 0) text += ' ';
      text += kWords[pick(kWords.size())];
    }
    return text;
  }

  void buildNamedStyles(MindMap& map) {
    models::NodeStyle important;
    important.bold = true;
    important.color = "#B71C1C";
    models::NodeStyle quiet;
    quiet.italic = true;
    quiet.color = "#757575";
    quiet.fontSize = 11;
    models::NodeStyle boxed;
    boxed.shape = models::NodeShape::roundRect;
    boxed.borderColor = "#455A64";
    boxed.borderWidth = 1.5;
    // Each named style draws a new id here, before any sheet is built.
    for (auto [name, style] : {std::pair{"Important", important}, std::pair{"Quiet", quiet},
                               std::pair{"Boxed", boxed}}) {
      map.namedStyles.push_back(models::NamedStyle{nextId(), map.id, name, style});
    }
  }

  // A handful of styles shared by most nodes, as real maps have.
  models::NodeStyle styleFor(int depth, std::size_t branch) {
    models::NodeStyle style;
    if (depth == 0) {
      style.shape = models::NodeShape::oval;
      style.bold = true;
      style.fontSize = 20;
      style.backgroundColor = "#FFF8E1";
      style.borderColor = "#FFB300";
      style.borderWidth = 2;
      style.textAlign = models::TextAlign::center;
      return style;
    }
    if (depth == 1) {
      style.shape = models::NodeShape::bubble;
      style.backgroundColor = kBranchColors[branch % kBranchColors.size()];
      style.color = "#FFFFFF";
      style.fontSize = 15;
      return style;
    }
    // Beyond depth 1, 70% of nodes stay plain and 10% each get a rounded box, branch-coloured text
    // or a yellow highlight.
    double roll = std::uniform_real_distribution<double>(0, 1)(random_);
    if (roll < 0.7) return style;
    if (roll < 0.8) {
      style.shape = models::NodeShape::roundRect;
      style.borderColorLikeEdge = true;
      style.borderWidthLikeEdge = true;
    } else if (roll < 0.9) {
      style.color = kBranchColors[branch % kBranchColors.size()];
    } else {
      style.backgroundColor = "#FFFF00";
      style.bold = true;
      style.maxWidth = 240;
    }
    return style;
  }

  // Each chance() call draws from the generator whether or not it succeeds, so the order of these
  // checks is part of what a seed produces.
  void addContent(MindMapNode& node, int depth, std::size_t branch) {
    if (chance(0.10)) {
      std::string note;
      for (int p = between(1, 3); p > 0; --p) {
        note += "<p>" + words(between(4, 14)) + " <b>" + words(1) + "</b></p>";
      }
      node.noteHtml = note;
    }
    if (chance(0.05)) node.detailHtml = "<p><i>" + words(between(3, 8)) + "</i></p>";
    if (chance(0.05)) node.link = "https://example.org/page/" + std::to_string(pick(100000));
    if (chance(0.15)) {
      for (int i = between(1, 3); i > 0; --i) node.icons.push_back(kIcons[pick(kIcons.size())]);
    }
    if (chance(0.20)) {
      for (int i = between(1, 2); i > 0; --i) node.tags.push_back(kTags[pick(kTags.size())]);
    }
    if (chance(0.05)) {
      node.attributes.push_back({"owner", words(1)});
      if (chance(0.5))
        node.attributes.push_back({"estimate", std::to_string(between(1, 40)) + "d"});
    }
    if (chance(0.02)) node.cloud = models::CloudStyle{"#E0F7FA", models::CloudShape::arc};
    if (chance(0.05)) {
      // The positions come out fractional, for example 17.5 and -3.25.
      node.positionX = between(-2000, 2000) + 0.5;
      node.positionY = between(-2000, 2000) - 0.25;
    }
    if (chance(0.03)) node.localisedStyleRef = "Important";
    if (depth == 1) {
      node.edgeStyle = models::EdgeStyle{models::EdgeStyleType::bezier,
                                         kBranchColors[branch % kBranchColors.size()], 3.0,
                                         models::DashPattern::solid};
    } else if (depth > 1 && chance(0.05)) {
      node.edgeStyle = models::EdgeStyle{models::EdgeStyleType::linear, std::nullopt, std::nullopt,
                                         models::DashPattern::dashed};
    }
  }

  // A node waiting in the breadth-first queue. It holds an index into map.nodes rather than a
  // reference, because map.nodes grows while the queue is walked.
  struct Placed {
    std::size_t index;  // into map.nodes
    int depth;
    std::size_t branch;
  };

  void buildSheet(MindMap& map, int order, std::size_t count) {
    // A zero share makes no sheet at all.
    if (count == 0) return;
    models::Sheet sheet{nextId(), map.id, "Sheet " + std::to_string(order + 1), "", order};
    // Index of this sheet's root in map.nodes; every node from here to the end belongs to this
    // sheet.
    std::size_t first = map.nodes.size();

    auto makeNode = [&](std::optional<std::string> parentId, int depth, std::size_t branch) {
      MindMapNode node;
      node.id = nextId();
      node.mapId = map.id;
      node.sheetId = sheet.id;
      node.parentId = std::move(parentId);
      node.text = depth == 0 ? "Central topic " + std::to_string(order + 1) : words(between(1, 5));
      // Uses the node's overall index in map.nodes, so times keep rising across sheets; the
      // modified time adds 0..3599 seconds.
      std::int64_t time = kBaseTime + static_cast<std::int64_t>(map.nodes.size());
      node.createdAt = util::DateTime::fromEpochSeconds(time);
      node.modifiedAt = util::DateTime::fromEpochSeconds(time + pick(3600));
      node.style = styleFor(depth, branch);
      node.collapsed = depth > 1 && chance(0.02);
      addContent(node, depth, branch);
      map.nodes.push_back(std::move(node));
    };

    makeNode(std::nullopt, 0, 0);
    sheet.rootNodeId = map.nodes.back().id;

    // Breadth first: every node gets 2..7 children until the share is used.
    std::vector<Placed> queue{{first, 0, 0}};
    std::size_t made = 1;
    // Stops once `count` nodes exist or the queue runs out; with count 1, only the root is made.
    for (std::size_t q = 0; q < queue.size() && made < count; ++q) {
      // Copied because push_back below can reallocate `queue`.
      Placed parent = queue[q];
      int children = parent.depth == 0 ? between(4, 8) : between(2, 7);
      std::size_t firstChild = map.nodes.size();
      for (int c = 0; c < children && made < count; ++c, ++made) {
        // Each first-level child starts its own branch number, which its descendants keep and
        // which picks their colour.
        std::size_t branch = parent.depth == 0 ? static_cast<std::size_t>(c) : parent.branch;
        makeNode(map.nodes[parent.index].id, parent.depth + 1, branch);
        // Top-level children alternate sides, with even positions going to bottom or right.
        if (parent.depth == 0) {
          map.nodes.back().positionSide =
              c % 2 == 0 ? models::PositionSide::bottomOrRight : models::PositionSide::topOrLeft;
        }
        queue.push_back({map.nodes.size() - 1, parent.depth + 1, branch});
      }
      std::size_t siblings = map.nodes.size() - firstChild;
      // siblings counts only the children just made, which can be fewer than drawn when the share
      // ran out.
      if (siblings >= 3 && chance(0.01)) {
        // A summary of the first two siblings, as importers produce them.
        map.nodes[firstChild + 2].nodeType = models::NodeType::summary;
        map.nodes[firstChild + 2].summaryOf = {map.nodes[firstChild].id,
                                               map.nodes[firstChild + 1].id};
      }
      if (siblings >= 2 && chance(0.05)) {
        models::Boundary boundary{nextId(),
                                  map.id,
                                  sheet.id,
                                  {map.nodes[firstChild].id, map.nodes[firstChild + 1].id},
                                  std::nullopt};
        if (chance(0.5)) boundary.title = words(2);
        map.boundaries.push_back(std::move(boundary));
      }
    }

    std::size_t last = map.nodes.size();
    // One arrow link per 50 nodes of this sheet, so 5000 nodes give 100; source and target are
    // drawn independently and can be the same node.
    std::size_t links = (last - first) / 50;
    for (std::size_t i = 0; i < links; ++i) {
      models::MindMapEdge edge;
      edge.id = nextId();
      edge.mapId = map.id;
      edge.sheetId = sheet.id;
      edge.sourceId = map.nodes[first + pick(last - first)].id;
      edge.targetId = map.nodes[first + pick(last - first)].id;
      if (chance(0.5)) edge.label = words(between(1, 3));
      if (chance(0.3)) {
        edge.style.color = "#6A1B9A";
        edge.style.dash = models::DashPattern::dashed;
        edge.style.startArrow = models::ArrowType::circle;
      }
      map.edges.push_back(std::move(edge));
    }
    map.sheets.push_back(std::move(sheet));
  }

  std::mt19937 random_;
};

}  // namespace

models::MindMap generateMap(std::size_t nodeCount, std::uint32_t seed) {
  return Generator(seed).run(nodeCount);
}

// Nodes of later sheets move to the first sheet, and their roots, the only nodes without a parent,
// become children of the first root. Edges and boundaries follow, and resize drops the other
// sheets.
models::MindMap generateOneSheetMap(std::size_t nodeCount, std::uint32_t seed) {
  models::MindMap map = generateMap(nodeCount, seed);
  const auto& first = map.sheets.front();
  for (auto& node : map.nodes) {
    if (node.sheetId == first.id) continue;
    if (!node.parentId) node.parentId = first.rootNodeId;
    node.sheetId = first.id;
  }
  for (auto& edge : map.edges) edge.sheetId = first.id;
  for (auto& boundary : map.boundaries) boundary.sheetId = first.id;
  map.sheets.resize(1);
  return map;
}

}  // namespace peltrix::testing
