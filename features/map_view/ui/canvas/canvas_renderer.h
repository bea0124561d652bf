// The canvas draws with the sheet painter, which needs no GTK and lives with
// the other painting code so that exports draw exactly what the canvas shows.
#pragma once

#include "features/map_view/painting/canvas_renderer.h"

namespace peltrix::ui {

using painting::CanvasFrame;
using painting::CanvasHit;
using painting::CanvasRenderer;
using painting::DetailLevel;
using painting::detailLevelFor;
using painting::GObjectUnref;
using painting::LayoutPtr;
using painting::PangoTextMeasurer;

}  // namespace peltrix::ui
