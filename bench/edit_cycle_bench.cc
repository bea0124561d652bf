// One edit on a 10,000-node map: push the command (its row write), bring the
// loaded map up to date, and lay the shown sheet out again. BM_EditCycle runs
// the whole cycle as the map screen and its canvas run it, up to the repaint,
// once with the map read again from the encrypted database and once with the
// written rows applied to the loaded map.
#include <benchmark/benchmark.h>
#include <cairo.h>
#include <time.h>

#include <algorithm>
#include <memory>
#include <string>

#include "core/storage/database.h"
#include "features/editor/command_stack.h"
#include "features/editor/content_commands.h"
#include "features/editor/structural_commands.h"
#include "features/map_view/layout/tree_layout.h"
#include "features/map_view/map_loader.h"
#include "features/map_view/painting/scene.h"
#include "features/map_view/ui/canvas/canvas_renderer.h"
#include "support/map_generator.h"
#include "support/temp_dir.h"

namespace {

using peltrix::editor::CommandStack;
using peltrix::editor::RenameNodeCommand;
using peltrix::models::MindMap;
using peltrix::storage::AppDatabase;

constexpr const char* kKeyHex = "3c4b5a69788796a5b4c3d2e1f00f1e2d8f1e2d3c4b5a69788796a5b4c3d2e1f0";

struct Fixture {
  explicit Fixture(std::size_t nodeCount) {
    database = std::make_shared<AppDatabase>(
        AppDatabase::openEncrypted(dir.path() / "peltrix.db", kKeyHex));
    database->saveMindMap(peltrix::testing::generateMap(nodeCount, 7));
    mapId = database->allMaps().front().id;
    map = peltrix::map_view::loadMindMap(*database, mapId);
  }
  peltrix::testing::TempDir dir;
  std::shared_ptr<AppDatabase> database;
  std::string mapId;
  MindMap map;
};

// Rename a node (alternating texts so every write changes the row), then
// reload; optionally lay out the first sheet as the canvas does.
void editCycle(benchmark::State& state, bool withLayout) {
  // Built per run rather than kept in a static: closing an encrypted
  // connection during exit-time destruction would run after the cipher
  // library has shut down.
  Fixture f(static_cast<std::size_t>(state.range(0)));
  CommandStack stack;
  const std::string rootId = f.map.sheets.front().rootNodeId;
  std::size_t round = 0;
  for (auto _ : state) {
    const auto& node = f.map.nodes[f.map.nodes.size() / 2];
    stack.push(std::make_shared<RenameNodeCommand>(f.database, node,
                                                   "Renamed " + std::to_string(round++)));
    f.map = peltrix::map_view::loadMindMap(*f.database, f.mapId);
    if (withLayout) {
      auto layout = peltrix::layout::TreeLayout::compute(
          f.map.nodesForSheet(f.map.sheets.front().id), rootId);
      benchmark::DoNotOptimize(layout);
    }
  }
}

void BM_RenameAndReload(benchmark::State& state) {
  editCycle(state, false);
}
void BM_RenameReloadAndLayout(benchmark::State& state) {
  editCycle(state, true);
}

// The write alone: one whole-row upsert through the command.
void BM_RenameExecuteOnly(benchmark::State& state) {
  // Built per run rather than kept in a static: closing an encrypted
  // connection during exit-time destruction would run after the cipher
  // library has shut down.
  Fixture f(static_cast<std::size_t>(state.range(0)));
  const auto node = f.map.nodes[f.map.nodes.size() / 3];
  std::size_t round = 0;
  for (auto _ : state) {
    RenameNodeCommand command(f.database, node, "Write " + std::to_string(round++));
    command.execute();
  }
}

// Undo of a deleted subtree: rows and chats back in one transaction.
void BM_DeleteAndUndoSubtree(benchmark::State& state) {
  // Built per run rather than kept in a static: closing an encrypted
  // connection during exit-time destruction would run after the cipher
  // library has shut down.
  Fixture f(static_cast<std::size_t>(state.range(0)));
  const auto sheetNodes = f.map.nodesForSheet(f.map.sheets.front().id);
  const auto& target = sheetNodes[1];
  peltrix::editor::DeleteNodeCommand command(f.database, target, sheetNodes);
  state.counters["subtree"] = static_cast<double>(command.descendants().size() + 1);
  for (auto _ : state) {
    command.execute();
    command.undo();
  }
}

// A generated map whose nodes all stand on its first sheet (the other
// sheets' roots become children of the first root), so one sheet has them all.
MindMap oneSheetMap(std::size_t nodeCount) {
  return peltrix::testing::generateOneSheetMap(nodeCount, 11);
}

// The map screen and its canvas: the provider's shared map, and on every
// change of it the sheet's layout and scene, and a repaint of a 1280 x 720
// view centred on the root with the line layer kept as the canvas keeps it.
class ScreenLoop {
 public:
  ScreenLoop(std::shared_ptr<AppDatabase> database, const std::string& mapId)
      : provider_([database] { return database; }),
        surface_(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1280, 720)),
        cr_(cairo_create(surface_)) {
    renderer_.setLineLayerCached(true);
    subscription_ = provider_(mapId).listen([this](const Value& value) { show(value); }, true);
  }
  ~ScreenLoop() {
    cairo_destroy(cr_);
    cairo_surface_destroy(surface_);
  }

  peltrix::map_view::MapDataProvider& provider() { return provider_; }
  const peltrix::painting::Scene& scene() const { return *scene_; }

  // The map shown before the last change: the screen frees it after the
  // frame is drawn.
  void releasePrevious() { previous_.reset(); }
  // Frames drawn, and how many of them kept the line layer (patched or
  // reused it) rather than drawing it anew.
  std::size_t frames() const { return frames_; }
  std::size_t linesKept() const { return linesKept_; }

 private:
  using Value = peltrix::state::AsyncValue<peltrix::map_view::MapDataProvider::MapPtr>;

  void show(const Value& value) {
    if (!value.hasData()) return;
    previous_ = std::move(map_);
    map_ = value.value();
    const auto& sheet = map_->sheets.front();
    std::vector<const peltrix::models::MindMapNode*> sheetNodes;
    for (const auto& node : map_->nodes) {
      if (node.sheetId == sheet.id) sheetNodes.push_back(&node);
    }
    layout_ = peltrix::layout::TreeLayout::computeOver(sheetNodes, sheet.rootNodeId);
    scene_ = std::make_shared<peltrix::painting::Scene>(map_, sheet.id, layout_.positions,
                                                        sheet.rootNodeId);
    renderer_.setScene(scene_);
    if (!framed_) {
      frame_.viewport = {1280, 720};
      const auto root = scene_->placed()[static_cast<std::size_t>(*scene_->rootSlot())].centre;
      frame_.view = peltrix::painting::centredOn(root, frame_.viewport, 1.0);
      framed_ = true;
    }
    renderer_.paint(cr_, frame_);
    cairo_surface_flush(surface_);
    ++frames_;
    if (renderer_.lastLineLayerUse() != peltrix::ui::CanvasRenderer::LineLayerUse::redrawn) {
      ++linesKept_;
    }
  }

  peltrix::map_view::MapDataProvider provider_;
  peltrix::state::Subscription subscription_;
  std::shared_ptr<const MindMap> map_;
  std::shared_ptr<const MindMap> previous_;
  peltrix::layout::LayoutResult layout_;
  std::shared_ptr<peltrix::painting::Scene> scene_;
  peltrix::ui::CanvasRenderer renderer_;
  peltrix::ui::CanvasFrame frame_;
  bool framed_ = false;
  std::size_t frames_ = 0;
  std::size_t linesKept_ = 0;
  cairo_surface_t* surface_;
  cairo_t* cr_;
};

double threadCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

enum class Refresh { reload, apply };

// What the screen does after a step of the stack.
void refresh(ScreenLoop& screen, const CommandStack& stack, const std::string& mapId, Refresh how) {
  if (how == Refresh::apply && stack.lastWrite()) {
    screen.provider().applyNodeRows(mapId, stack.lastWrite()->upserted, stack.lastWrite()->removed);
  } else {
    screen.provider().invalidate(mapId);
  }
}

// range(0): 0 reads the map again, 1 applies the written rows. range(1): the
// edit: 0 renames a node near the root, 1 pins it at another place, 2 adds a
// child to it and undoes that (two steps, each refreshed and repainted).
void BM_EditCycle(benchmark::State& state) {
  const Refresh how = state.range(0) == 0 ? Refresh::reload : Refresh::apply;
  const int edit = static_cast<int>(state.range(1));
  peltrix::testing::TempDir dir;
  auto database =
      std::make_shared<AppDatabase>(AppDatabase::openEncrypted(dir.path() / "peltrix.db", kKeyHex));
  database->saveMindMap(oneSheetMap(10'000));
  const std::string mapId = database->allMaps().front().id;
  ScreenLoop screen(database, mapId);
  const std::string editedId = screen.scene().node(1).id;
  CommandStack stack;
  std::size_t round = 0;
  double toRepaint = 0;
  const std::size_t framesBefore = screen.frames();
  const std::size_t keptBefore = screen.linesKept();
  for (auto _ : state) {
    const double start = threadCpuSeconds();
    const auto& node = *screen.scene().findNode(editedId);
    switch (edit) {
      case 0:
        stack.push(std::make_shared<RenameNodeCommand>(database, node,
                                                       "Renamed " + std::to_string(round)));
        refresh(screen, stack, mapId, how);
        break;
      case 1:
        stack.push(std::make_shared<peltrix::editor::MoveNodeSubtreeCommand>(
            database, std::vector{peltrix::editor::MovedNodeEntry::of(
                          node, 400.0 + static_cast<double>(round % 7) * 10, -200.0)}));
        refresh(screen, stack, mapId, how);
        break;
      default:
        stack.push(std::make_shared<peltrix::editor::AddChildNodeCommand>(
            database, peltrix::models::MindMapNode::create(mapId, node.sheetId, node.id, "New")));
        refresh(screen, stack, mapId, how);
        stack.undo();
        refresh(screen, stack, mapId, how);
        break;
    }
    toRepaint += threadCpuSeconds() - start;
    screen.releasePrevious();
    ++round;
  }
  // Processor time from the edit to the repainted view, the old map's
  // freeing (after the frame) left out.
  state.counters["cpu_ms_to_repaint"] =
      benchmark::Counter(toRepaint * 1e3 / static_cast<double>(state.iterations()));
  // The share of the edits' frames that kept the picture of the lines.
  state.counters["lines_kept"] = benchmark::Counter(
      static_cast<double>(screen.linesKept() - keptBefore) /
      static_cast<double>(std::max<std::size_t>(screen.frames() - framesBefore, 1)));
  database->close();
}
BENCHMARK(BM_EditCycle)
    ->ArgNames({"apply", "edit"})
    ->ArgsProduct({{0, 1}, {0, 1, 2}})
    ->Iterations(40)
    ->Unit(benchmark::kMillisecond);

// Fixed iteration counts: each run saves its own 10,000-node map first.
BENCHMARK(BM_RenameAndReload)->Arg(10000)->Iterations(40)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenameReloadAndLayout)->Arg(10000)->Iterations(40)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenameExecuteOnly)->Arg(10000)->Iterations(400)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeleteAndUndoSubtree)->Arg(10000)->Iterations(40)->Unit(benchmark::kMillisecond);

}  // namespace
