// Where the library hands over to the map screen: opening a stored map pushes
// the screen that shows it.
#pragma once

#include "features/library/map_library.h"

namespace peltrix::app {
class AppContext;
}

namespace peltrix::library {

void openMapScreen(app::AppContext& context, const MapRef& map);

}  // namespace peltrix::library
