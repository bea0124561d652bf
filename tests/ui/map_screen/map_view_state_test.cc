// The map view's long-lived state when the database connection changes:
// histories and pending AI changes are dropped, the holders stay.
#include "features/map_view/ui/map_view_state.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace peltrix::ui {
namespace {

// A command that must never run again once forgotten.
class CountingCommand : public editor::EditorCommand {
 public:
  explicit CountingCommand(int& runs) : runs_(runs) {}
  void execute() override { ++runs_; }
  void undo() override { ++runs_; }
  std::string description() const override { return "Counted"; }

 private:
  int& runs_;
};

TEST(MapViewStateTest, ForgetAllDropsHistoriesAndPendingChangesAndKeepsTheHolders) {
  MapViewState state;
  int runs = 0;
  auto mapStack = state.commandStackProvider()("map-1");
  auto sheetStack = state.commandStackProvider()("sheet-1");
  mapStack->push(std::make_shared<CountingCommand>(runs));
  mapStack->push(std::make_shared<CountingCommand>(runs));
  mapStack->undo();
  sheetStack->push(std::make_shared<CountingCommand>(runs));
  state.pendingNodes("sheet-1").set({"n1", "n2"});
  state.pendingContributions("sheet-1").set({"c1"});
  // Only contributions are pending on another sheet (the nodes came later).
  state.pendingContributions("sheet-2").set({"c2"});
  MapViewState::IdSetHolder& nodes = state.pendingNodes("sheet-1");

  // What a banner sees when it is told: both sets already empty.
  std::vector<std::size_t> seen;
  state::Subscription banner = nodes.listen([&](const MapViewState::IdSet& ids) {
    seen.push_back(ids.size() + state.pendingContributions("sheet-1").value().size());
  });
  int stackTold = 0;
  mapStack->addListener([&] { ++stackTold; });
  const int runsBefore = runs;

  state.forgetAll();

  EXPECT_EQ(runs, runsBefore);
  EXPECT_EQ(stackTold, 1);
  for (const auto& stack : {mapStack, sheetStack}) {
    EXPECT_FALSE(stack->canUndo());
    EXPECT_FALSE(stack->canRedo());
  }
  EXPECT_EQ(state.commandStackProvider()("map-1"), mapStack);
  EXPECT_EQ(&state.pendingNodes("sheet-1"), &nodes);
  EXPECT_EQ(seen, std::vector<std::size_t>{0});
  for (const char* sheet : {"sheet-1", "sheet-2"}) {
    EXPECT_TRUE(state.pendingNodes(sheet).value().empty()) << sheet;
    EXPECT_TRUE(state.pendingContributions(sheet).value().empty()) << sheet;
  }

  // The state works on as before.
  mapStack->push(std::make_shared<CountingCommand>(runs));
  EXPECT_TRUE(mapStack->canUndo());
  state.pendingNodes("sheet-1").set({"n3"});
  EXPECT_EQ(seen.back(), 1u);
}

}  // namespace
}  // namespace peltrix::ui
