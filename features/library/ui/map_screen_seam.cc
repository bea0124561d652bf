/*
 * Opens a stored map by building the map view screen's dependencies and seams from the app
 * context, then pushing the screen under the name "map". The database is reached through lambdas
 * that call provider.get() on each use rather than one database taken up front. The settings, AI
 * sheet, chat and search bar seams all capture the context or provider by reference, so those must
 * outlive the pushed screen.
 */
#include "features/library/ui/map_screen_seam.h"

#include "core/app.h"
#include "core/ui/app_context.h"
#include "features/ai_chat/ui/chat_screen.h"
#include "features/ai_chat/ui/research_extend_wiring.h"
#include "features/embeddings/ui/search_bar_wiring.h"
#include "features/map_view/ui/map_screen.h"
#include "features/settings/ui/settings_screen.h"

namespace peltrix::library {

void openMapScreen(app::AppContext& context, const MapRef& map, bool slide) {
  storage::DatabaseProvider& provider = context.databaseProvider();
  ui::MapScreenDeps deps{context.app(), context.mapData(), [&provider] { return provider.get(); },
                         context.mapViewState(), context.services().urlLauncher};
  ui::MapScreenSeams seams;
  // The screen argument is unused; settings open from the context alone.
  seams.openSettings = [&context](ui::MapViewScreen&) { settings::openSettingsScreen(context); };
  app::App& app = context.app();
  ui::addAiSheets(seams, ui::AiSheetsWiring{
                             .mainThread = context.mainThread(),
                             .settings = context.aiSettings(),
                             .database = [&provider] { return provider.get(); },
                             .state = context.mapViewState(),
                             .mapData = context.mapData(),
                             .notify = [&app](const std::string& text) { app.showSnackBar(text); },
                             .openSettings = {},
                             .openChat =
                                 [&context](ui::MapViewScreen& screen, const std::string&,
                                            const std::optional<std::string>& nodeId) {
                                   // The chat opens for the screen's current map and the optional
                                   // node; the string argument is ignored.
                                   ai::ui::openChatScreen(context, screen.mapId(), nodeId);
                                 },
                             .clipboard = context.services().clipboard,
                         });
  // A search bar is made for each canvas asked for, bound to that screen and canvas.
  seams.searchBar = [&context](ui::MapViewScreen& screen, ui::MindMapCanvas& canvas) {
    return ui::makeSearchBarFor(context, screen, canvas);
  };
  auto screen =
      std::make_unique<ui::MapViewScreen>(std::move(deps), map.id, map.title, std::move(seams));
  screen->show();
  // slide chooses whether the screen animates in over the library.
  context.app().push(std::move(screen), "map", slide);
}

}  // namespace peltrix::library
