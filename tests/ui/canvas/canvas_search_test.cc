#include <cmath>

#include "ui/canvas/canvas_test_support.h"

namespace peltrix::ui::testing {
namespace {

using CanvasSearchTest = CanvasTest;

bool centredOn(MindMapCanvas& canvas, const std::string& id) {
  const auto rect = canvas.nodeScreenRect(id);
  if (!rect) return false;
  const auto c = rect->centre();
  return std::abs(c.x - canvas.area().get_allocated_width() / 2.0) < 1 &&
         std::abs(c.y - canvas.area().get_allocated_height() / 2.0) < 1;
}

// Results the layout does not place are passed over: the current one falls to
// the first placed result, which is brought to the middle.
TEST_F(CanvasSearchTest, TheCurrentResultIsCentredAndUnplacedOnesArePassedOver) {
  ASSERT_FALSE(canvas_->nodeScreenRect("hidden").has_value());  // under a collapsed node
  canvas_->setSearchResults({"hidden", "api", "ci"}, 0);
  EXPECT_TRUE(centredOn(*canvas_, "api"));
  canvas_->setSearchResults({"hidden", "api", "ci"}, 2);
  EXPECT_TRUE(centredOn(*canvas_, "ci"));
  window_.screenshot("canvas-search-current");
}

// The view moves only when the current result changes: a reload or the same
// results again leave where the user panned to.
TEST_F(CanvasSearchTest, TheViewMovesOnlyWhenTheCurrentResultChanges) {
  canvas_->setSearchResults({"api", "ci"}, 0);
  ASSERT_TRUE(centredOn(*canvas_, "api"));
  painting::ViewTransform panned = canvas_->view();
  panned.tx += 120;
  canvas_->setView(panned);
  canvas_->setSearchResults({"api", "ci"}, 0);
  EXPECT_EQ(canvas_->view().tx, panned.tx);
  reload();
  EXPECT_EQ(canvas_->view().tx, panned.tx);
  canvas_->setSearchResults({"api", "ci"}, 1);
  EXPECT_TRUE(centredOn(*canvas_, "ci"));

  // After the results went, the same result is brought into view again.
  canvas_->setSearchResults({}, std::nullopt);
  canvas_->setView(panned);
  canvas_->setSearchResults({"ci"}, 0);
  EXPECT_TRUE(centredOn(*canvas_, "ci"));
}

// Nothing is centred when no result is placed, and a current index out of range
// falls to the first placed result.
TEST_F(CanvasSearchTest, NoPlacedResultLeavesTheViewAndABadIndexFallsToTheFirst) {
  const auto before = canvas_->view();
  canvas_->setSearchResults({"hidden", "no-such-node"}, 0);
  EXPECT_EQ(canvas_->view().tx, before.tx);
  EXPECT_EQ(canvas_->view().ty, before.ty);
  canvas_->setSearchResults({"hidden", "build", "api"}, 7);
  EXPECT_TRUE(centredOn(*canvas_, "build"));
}

}  // namespace
}  // namespace peltrix::ui::testing
