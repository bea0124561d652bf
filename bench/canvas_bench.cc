// The map canvas drawing a 10,000-node sheet into an image surface, as it
// paints the window: one frame at zoom 1 (the part in a 1280 × 720 view), one
// frame at zoom 0.1 with the whole sheet in view, and one edit as the user
// makes it (command, reload from the encrypted database, layout, repaint).
// A last benchmark reports the resident memory of the program holding a
// 50,000-node map with a whole sheet drawn.
#include <benchmark/benchmark.h>
#include <cairo.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

#include "core/crypto/master_key.h"
#include "core/storage/database.h"
#include "core/storage/database_provider.h"
#include "core/util/secure_bytes.h"
#include "features/editor/command_stack.h"
#include "features/editor/content_commands.h"
#include "features/map_view/layout/tree_layout.h"
#include "features/map_view/map_loader.h"
#include "features/map_view/painting/scene.h"
#include "features/map_view/ui/canvas/canvas_renderer.h"
#include "support/map_generator.h"
#include "support/temp_dir.h"

namespace {

using peltrix::models::MindMap;
using peltrix::painting::Point;
using peltrix::painting::Scene;
using peltrix::painting::Size;
using peltrix::painting::ViewTransform;
using peltrix::ui::CanvasFrame;
using peltrix::ui::CanvasRenderer;

constexpr Size kViewport{1280, 720};

// A realistic generated map whose nodes all stand on its first sheet: the
// other sheets' roots become children of the first root.
MindMap oneSheetMap(std::size_t nodeCount) {
  return peltrix::testing::generateOneSheetMap(nodeCount, 11);
}

// What the canvas holds for a sheet: its layout and scene.
struct Shown {
  std::shared_ptr<const MindMap> map;
  peltrix::layout::LayoutResult layout;
  std::shared_ptr<Scene> scene;
};

Shown show(std::shared_ptr<const MindMap> map) {
  Shown s;
  s.map = std::move(map);
  const auto& sheet = s.map->sheets.front();
  s.layout = peltrix::layout::TreeLayout::compute(s.map->nodesForSheet(sheet.id), sheet.rootNodeId);
  s.scene = std::make_shared<Scene>(s.map, sheet.id, s.layout.positions, sheet.rootNodeId);
  return s;
}

CanvasFrame frameAt(const Shown& s, double scale, Size viewport) {
  CanvasFrame frame;
  frame.viewport = viewport;
  const Point root = s.scene->placed()[static_cast<std::size_t>(*s.scene->rootSlot())].centre;
  frame.view = peltrix::painting::centredOn(root, viewport, scale);
  return frame;
}

struct Surface {
  explicit Surface(Size size)
      : surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(size.width),
                                           static_cast<int>(size.height))),
        cr(cairo_create(surface)) {}
  ~Surface() {
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
  }
  cairo_surface_t* surface;
  cairo_t* cr;
};

const Shown& tenThousand() {
  static const Shown shown = show(std::make_shared<const MindMap>(oneSheetMap(10'000)));
  return shown;
}

// The same sheet laid out entirely automatically, as an imported file is
// (the generated map puts one node in twenty at a random spot, so hundreds of
// connectors cross the view).
const Shown& tenThousandAutoLayout() {
  static const Shown shown = [] {
    MindMap map = oneSheetMap(10'000);
    for (auto& node : map.nodes) {
      node.positionX.reset();
      node.positionY.reset();
    }
    return show(std::make_shared<const MindMap>(std::move(map)));
  }();
  return shown;
}

// One frame of the part of the sheet a 1280 × 720 window shows at zoom 1,
// node measurements and text layouts already cached, the line layer kept as
// the canvas keeps it: a repaint at the same view (selecting, hovering).
void frameZoom1(benchmark::State& state, const Shown& s) {
  CanvasRenderer renderer;
  renderer.setLineLayerCached(true);
  renderer.setScene(s.scene);
  Surface surface(kViewport);
  const CanvasFrame frame = frameAt(s, 1.0, kViewport);
  renderer.paint(surface.cr, frame);
  for (auto _ : state) {
    renderer.paint(surface.cr, frame);
    cairo_surface_flush(surface.surface);
  }
  state.counters["nodes_drawn"] = static_cast<double>(renderer.lastDrawnNodes());
}
void BM_FrameZoom1(benchmark::State& state) {
  frameZoom1(state, tenThousand());
}
BENCHMARK(BM_FrameZoom1)->Unit(benchmark::kMillisecond);
void BM_FrameZoom1AutoLayout(benchmark::State& state) {
  frameZoom1(state, tenThousandAutoLayout());
}
BENCHMARK(BM_FrameZoom1AutoLayout)->Unit(benchmark::kMillisecond);

// The same view with every line stroked again in each frame, as after a
// zoom step or on a target the line layer cannot be kept for.
void BM_FrameZoom1LinesStroked(benchmark::State& state) {
  const Shown& s = tenThousand();
  CanvasRenderer renderer;
  renderer.setScene(s.scene);
  Surface surface(kViewport);
  const CanvasFrame frame = frameAt(s, 1.0, kViewport);
  renderer.paint(surface.cr, frame);
  for (auto _ : state) {
    renderer.paint(surface.cr, frame);
    cairo_surface_flush(surface.surface);
  }
  state.counters["nodes_drawn"] = static_cast<double>(renderer.lastDrawnNodes());
}
BENCHMARK(BM_FrameZoom1LinesStroked)->Unit(benchmark::kMillisecond);

// Panning at zoom 1: each frame moves the view by 12 × 7 pixels (a wheel or
// touchpad step), back and forth over 400 pixels around the root.
void BM_FrameZoom1Panning(benchmark::State& state) {
  const Shown& s = tenThousand();
  CanvasRenderer renderer;
  renderer.setLineLayerCached(true);
  renderer.setScene(s.scene);
  Surface surface(kViewport);
  CanvasFrame frame = frameAt(s, 1.0, kViewport);
  const ViewTransform start = frame.view;
  renderer.paint(surface.cr, frame);
  int step = 0;
  for (auto _ : state) {
    const int k = step++ % 68;
    const int offset = k < 34 ? k : 68 - k;
    frame.view = peltrix::painting::panned(start, 12.0 * offset, 7.0 * offset);
    renderer.paint(surface.cr, frame);
    cairo_surface_flush(surface.surface);
  }
  state.counters["nodes_drawn"] = static_cast<double>(renderer.lastDrawnNodes());
}
BENCHMARK(BM_FrameZoom1Panning)->Unit(benchmark::kMillisecond);

// The first frame after opening: every visible node measured from scratch.
void BM_FirstFrameZoom1(benchmark::State& state) {
  const Shown& s = tenThousand();
  Surface surface(kViewport);
  const CanvasFrame frame = frameAt(s, 1.0, kViewport);
  for (auto _ : state) {
    CanvasRenderer renderer;
    renderer.setScene(s.scene);
    renderer.paint(surface.cr, frame);
    cairo_surface_flush(surface.surface);
  }
}
BENCHMARK(BM_FirstFrameZoom1)->Unit(benchmark::kMillisecond);

// Zoom 0.1 with the whole sheet in view (the viewport is as large as the
// sheet's layout at that zoom).
void BM_FrameZoomTenthWholeSheet(benchmark::State& state) {
  const Shown& s = tenThousand();
  CanvasRenderer renderer;
  renderer.setScene(s.scene);
  const Size viewport{s.layout.size.width * 0.1, s.layout.size.height * 0.1};
  Surface surface(viewport);
  CanvasFrame frame;
  frame.viewport = viewport;
  frame.view = ViewTransform{0.1, 0, 0};
  renderer.paint(surface.cr, frame);
  for (auto _ : state) {
    renderer.paint(surface.cr, frame);
    cairo_surface_flush(surface.surface);
  }
  state.counters["nodes_drawn"] = static_cast<double>(renderer.lastDrawnNodes());
  state.counters["viewport_w"] = viewport.width;
  state.counters["viewport_h"] = viewport.height;
}
BENCHMARK(BM_FrameZoomTenthWholeSheet)->Unit(benchmark::kMillisecond);

// One edit as the canvas makes it: rename a node in view, reload the whole map
// from the encrypted database, lay the sheet out, repaint the view.
void BM_EditReloadRelayoutRepaint(benchmark::State& state) {
  peltrix::testing::TempDir dir;
  peltrix::crypto::ActiveMasterKey::set(std::make_shared<peltrix::crypto::MasterKey>(
      peltrix::util::secureRandomBytes(peltrix::crypto::MasterKey::kSize)));
  const auto file = dir.path() / peltrix::storage::kDatabaseFileName;
  auto database = std::make_shared<peltrix::storage::AppDatabase>(
      [file] { return peltrix::storage::openAppConnection(file); });
  database->saveMindMap(oneSheetMap(10'000));
  const std::string mapId = database->allMaps().front().id;

  Shown s = show(std::make_shared<const MindMap>(peltrix::map_view::loadMindMap(*database, mapId)));
  CanvasRenderer renderer;
  renderer.setScene(s.scene);
  Surface surface(kViewport);
  const CanvasFrame frame = frameAt(s, 1.0, kViewport);
  renderer.paint(surface.cr, frame);
  // A node near the root, so the edit is in view.
  const auto& edited = s.scene->node(static_cast<int>(s.scene->placed().size() > 1 ? 1 : 0));
  const std::string editedId = edited.id;

  peltrix::editor::CommandStack stack;
  std::size_t round = 0;
  for (auto _ : state) {
    const auto* node = s.scene->findNode(editedId);
    stack.push(std::make_shared<peltrix::editor::RenameNodeCommand>(
        database, *node, "Renamed " + std::to_string(round++)));
    s = show(std::make_shared<const MindMap>(peltrix::map_view::loadMindMap(*database, mapId)));
    renderer.setScene(s.scene);
    renderer.paint(surface.cr, frame);
    cairo_surface_flush(surface.surface);
  }
  database->close();
  peltrix::crypto::ActiveMasterKey::clear();
}
BENCHMARK(BM_EditReloadRelayoutRepaint)->Unit(benchmark::kMillisecond);

double residentMegabytes() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / 1e6;
}

// The program after opening a 50,000-node map (five sheets of 10,000) and
// drawing one sheet whole at zoom 0.1 and a view of it at zoom 1. The map is
// written by a child process, so generating it does not count. The maps the
// other benchmarks keep count too: run it alone
// (--benchmark_filter=Resident) for the program's figure; growth_MB is what
// opening and drawing the map added.
void BM_ResidentMemory50k(benchmark::State& state) {
  peltrix::testing::TempDir dir;
  const auto keyBytes = peltrix::util::secureRandomBytes(peltrix::crypto::MasterKey::kSize);
  peltrix::crypto::ActiveMasterKey::set(std::make_shared<peltrix::crypto::MasterKey>(keyBytes));
  const auto file = dir.path() / peltrix::storage::kDatabaseFileName;
  const pid_t child = fork();
  if (child == 0) {
    peltrix::storage::AppDatabase database(
        [file] { return peltrix::storage::openAppConnection(file); });
    database.saveMindMap(peltrix::testing::generateMap(50'000, 5));
    database.close();
    _exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);

  const double before = residentMegabytes();
  double after = before;
  for (auto _ : state) {
    auto database = std::make_shared<peltrix::storage::AppDatabase>(
        [file] { return peltrix::storage::openAppConnection(file); });
    const std::string mapId = database->allMaps().front().id;
    const Shown s =
        show(std::make_shared<const MindMap>(peltrix::map_view::loadMindMap(*database, mapId)));
    CanvasRenderer renderer;
    renderer.setScene(s.scene);
    const Size whole{s.layout.size.width * 0.1, s.layout.size.height * 0.1};
    {
      Surface surface(whole);
      CanvasFrame frame;
      frame.viewport = whole;
      frame.view = ViewTransform{0.1, 0, 0};
      renderer.paint(surface.cr, frame);
    }
    Surface view(kViewport);
    renderer.paint(view.cr, frameAt(s, 1.0, kViewport));
    after = residentMegabytes();
    state.counters["map_nodes"] = static_cast<double>(s.map->nodes.size());
    state.counters["measured_nodes"] = static_cast<double>(renderer.measuredNodes());
    database->close();
  }
  state.counters["resident_MB"] = after;
  state.counters["resident_before_MB"] = before;
  state.counters["growth_MB"] = after - before;
  peltrix::crypto::ActiveMasterKey::clear();
}
BENCHMARK(BM_ResidentMemory50k)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
