#include "features/library/ui/map_screen_seam.h"

#include "core/app.h"
#include "core/ui/app_context.h"
#include "features/map_view/ui/map_screen.h"
#include "features/settings/ui/settings_screen.h"

namespace peltrix::library {

void openMapScreen(app::AppContext& context, const MapRef& map) {
  storage::DatabaseProvider& provider = context.databaseProvider();
  ui::MapScreenDeps deps{context.app(), context.mapData(), [&provider] { return provider.get(); },
                         context.mapViewState(), context.services().urlLauncher};
  ui::MapScreenSeams seams;
  seams.openSettings = [&context](ui::MapViewScreen&) { settings::openSettingsScreen(context); };
  auto screen =
      std::make_unique<ui::MapViewScreen>(std::move(deps), map.id, map.title, std::move(seams));
  screen->show();
  context.app().push(std::move(screen), "map");
}

}  // namespace peltrix::library
