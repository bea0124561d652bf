// A Freeplane document as people keep them: sixteen top-level branches, all
// folded, with a few hundred nodes under each. It goes through the real
// importer into the real database and opens in the map screen on a
// 1280 × 720 window, where every top-level branch must be in view at once.
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "features/map_view/ui/canvas/mind_map_canvas.h"
#include "parsers/freeplane_parser.h"
#include "tests/ui/map_screen/map_screen_test_support.h"

namespace peltrix::ui::testing {
namespace {

using peltrix::testing::drainEvents;
using peltrix::testing::runUntil;

// A small deterministic generator, so the document is the same on every run.
class Dice {
 public:
  // The same seed always gives the same sequence, so the generated document is the same on every
  // run.
  explicit Dice(uint32_t seed) : state_(seed) {}
  uint32_t next() {
    // One linear congruential step; `uint32_t` arithmetic wraps, so the state is kept modulo 2^32.
    state_ = state_ * 1664525u + 1013904223u;
    // Drops the low eight bits, so each value lies in 0 to 16,777,215.
    return state_ >> 8;
  }
  // Inclusive on both ends: `between(6, 9)` takes `next() % 4`, giving 6, 7, 8 or 9.
  int between(int low, int high) { return low + static_cast<int>(next() % (high - low + 1)); }
  // True when a draw from 1 to 100 is at most `percent`, so `chance(60)` holds for 60 of the 100
  // values.
  bool chance(int percent) { return between(1, 100) <= percent; }
  template <typename T>
  const T& pick(const std::vector<T>& from) {
    return from[next() % from.size()];
  }

 private:
  uint32_t state_;
};

const std::vector<std::string> kBranches{
    "Finances", "Health",        "Travel plans",   "Reading list",  "Home repairs", "Garden",
    "Recipes",  "Work projects", "Learning Greek", "School & kids", "Car",          "Insurance",
    "Taxes",    "Gifts",         "Subscriptions",  "Photography",
};
const std::vector<std::string> kWords{
    "budget",
    "invoice",
    "appointment",
    "checklist",
    "ideas",
    "draft",
    "renewal",
    "compare offers",
    "call back",
    "questions",
    "receipts",
    "follow up",
    "weekend",
    "notes from the meeting",
    "order spare parts",
    "ask the neighbours",
    "plan",
    "review",
};
const std::vector<std::string> kIcons{"idea", "yes", "flag", "full-1", "messagebox_warning"};

class FreeplaneWriter {
 public:
  std::string document() {
    // Restarts the document on each call. Every call also draws from `dice_`, so a second call
    // gives a different document.
    out_ =
        "<map version=\"freeplane 1.9.13\">\n"
        "<!--To view this file, download free mind mapping software Freeplane from "
        "https://www.freeplane.org -->\n";
    // The root node "Household" is opened here and closed only after all sixteen branches.
    open("Household", 0, false);
    // The map style hook goes inside the root node, before its first child.
    out_ +=
        "<hook NAME=\"MapStyle\" zoom=\"1.0\">\n"
        "    <properties edgeColorConfiguration=\"#808080ff,#ff0000ff,#0000ffff\" "
        "fit_to_viewport=\"false\" show_note_icons=\"true\"/>\n"
        "</hook>\n";
    for (size_t b = 0; b < kBranches.size(); ++b) {
      // Every top-level branch is written folded, on the right for even indexes and on the left
      // for odd ones.
      open(kBranches[b], 1, true, b % 2 == 0 ? "right" : "left");
      const int topics = dice_.between(6, 9);
      for (int t = 0; t < topics; ++t) {
        // Each branch holds 6 to 9 topics, each with 5 to 7 items of 4 to 6 leaves. A branch thus
        // has from 1 + 6×(1 + 5×5) = 157 up to 1 + 9×(1 + 7×7) = 451 nodes.
        open(kBranches[b] + ": " + dice_.pick(kWords), 2, dice_.chance(60));
        const int items = dice_.between(5, 7);
        for (int i = 0; i < items; ++i) {
          open(dice_.pick(kWords) + " " + std::to_string(i + 1), 3, dice_.chance(30));
          const int leaves = dice_.between(4, 6);
          for (int l = 0; l < leaves; ++l) {
            open(dice_.pick(kWords) + " (" + dice_.pick(kWords) + ")", 4, false);
            close();
          }
          close();
        }
        close();
      }
      close();
    }
    close();
    out_ += "</map>\n";
    return out_;
  }

  // Counts every `open` call, one per written node, for comparing with the parsed node count.
  int nodes() const { return nodes_; }

 private:
  void open(const std::string& text, int depth, bool folded, const std::string& position = "") {
    ++nodes_;
    // The time is in milliseconds: whole seconds from 0 to 90,000,000 are drawn, then scaled by
    // 1000.
    const int64_t created = 1'650'000'000'000 + dice_.between(0, 90'000'000) * 1000LL;
    out_ += std::string(depth, ' ') + "<node TEXT=\"" + text + "\"";
    if (folded) out_ += " FOLDED=\"true\"";
    if (!position.empty()) out_ += " POSITION=\"" + position + "\"";
    // `next()` never exceeds 16,777,215, so the modulo leaves it unchanged and ids run from
    // ID_100000000 to ID_116777215.
    out_ += " ID=\"ID_" + std::to_string(100'000'000 + dice_.next() % 900'000'000) + "\"";
    out_ += " CREATED=\"" + std::to_string(created) + "\" MODIFIED=\"" +
            std::to_string(created + dice_.between(0, 5'000'000)) + "\">\n";
    // About 8% of non-root nodes get an icon, and about 5% of nodes at depth 2 or more get a note.
    if (depth > 0 && dice_.chance(8)) {
      out_ += "<icon BUILTIN=\"" + dice_.pick(kIcons) + "\"/>\n";
    }
    if (depth > 1 && dice_.chance(5)) {
      out_ +=
          "<richcontent TYPE=\"NOTE\" CONTENT-TYPE=\"xml/\">\n<html>\n  <head>\n\n  </head>\n"
          "  <body>\n    <p>\n      Remember to " +
          dice_.pick(kWords) + ".\n    </p>\n  </body>\n</html></richcontent>\n";
    }
  }
  void close() { out_ += "</node>\n"; }

  // Every document and every count depends on this seed and on the exact order of the draws above.
  Dice dice_{12};
  std::string out_;
  int nodes_ = 0;
};

TEST_F(MapScreenTest, EveryFoldedTopLevelBranchIsInViewOnOpening) {
  FreeplaneWriter writer;
  const std::string document = writer.document();
  const models::MindMap map = parsers::FreeplaneParser().parse(document, "Household.mm");
  // The parser must yield exactly one node per written node.
  ASSERT_EQ(map.nodes.size(), static_cast<size_t>(writer.nodes()));
  // More than 3,200 nodes in all, so the sheet is large even though only its branches show.
  ASSERT_GT(map.nodes.size(), 16u * 200u);
  db_->saveMindMap(map);

  const std::string rootId = map.sheets.at(0).rootNodeId;
  std::vector<const models::MindMapNode*> branches;
  std::vector<std::string> hidden;
  for (const auto& node : map.nodes) {
    // Direct children of the root are the sixteen branches, and each must arrive collapsed.
    if (node.parentId == rootId) {
      EXPECT_TRUE(node.collapsed) << node.text;
      branches.push_back(&node);
    } else if (node.parentId && hidden.size() < 50) {
      hidden.push_back(node.id);
    }
  }
  ASSERT_EQ(branches.size(), 16u);

  MapViewScreen& screen = open(map.id, map.title);
  ASSERT_NE(screen.canvas(), nullptr);
  MindMapCanvas& canvas = *screen.canvas();
  Gtk::Widget& area = canvas.area();
  // The view is centred on the root once the canvas has its size.
  ASSERT_TRUE(runUntil([&] {
    const auto root = canvas.nodeScreenRect(rootId);
    return root && area.get_allocated_height() > 1 &&
           std::abs(root->centre().x - area.get_allocated_width() / 2.0) < 1 &&
           std::abs(root->centre().y - area.get_allocated_height() / 2.0) < 1;
  }));
  drainEvents();
  const std::filesystem::path shot = window_.screenshot("folded-map-opened");

  // Opened at its natural size, not shrunk to fit.
  EXPECT_DOUBLE_EQ(canvas.view().scale, 1.0);
  const double width = area.get_allocated_width();
  const double height = area.get_allocated_height();
  // The canvas takes most of the 720 pixels of the window.
  EXPECT_GT(height, 560.0);
  // Every branch box must lie wholly inside the drawing area.
  for (const models::MindMapNode* branch : branches) {
    const auto rect = canvas.nodeScreenRect(branch->id);
    ASSERT_TRUE(rect.has_value()) << branch->text;
    EXPECT_GE(rect->left(), 0.0) << branch->text;
    EXPECT_GE(rect->top(), 0.0) << branch->text;
    EXPECT_LE(rect->right(), width) << branch->text;
    EXPECT_LE(rect->bottom(), height) << branch->text;
  }
  // Nothing under a folded branch is drawn.
  for (const auto& id : hidden) EXPECT_FALSE(canvas.nodeScreenRect(id).has_value()) << id;
  EXPECT_TRUE(std::filesystem::exists(shot));
}

}  // namespace
}  // namespace peltrix::ui::testing
