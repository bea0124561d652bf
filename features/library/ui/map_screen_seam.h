// Where the library hands over to the map screen: opening a stored map pushes
// the screen that shows it.
#pragma once

#include "features/library/map_library.h"

namespace peltrix::app {
class AppContext;
}

namespace peltrix::library {

// `slide`: the screen slides in over the library (not when the window opens
// straight into the map).
void openMapScreen(app::AppContext& context, const MapRef& map, bool slide = true);

}  // namespace peltrix::library
