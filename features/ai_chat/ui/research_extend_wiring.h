// Puts the AI research and extend sheets on the map screen: the app bar's AI
// menu, the canvas's AI entries and note badge, the properties sheet's AI
// research buttons and contributions list. The chat is another screen's:
// the menu and the node entry hand it over through `openChat`.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/platform/services.h"
#include "core/state/main_thread.h"
#include "core/state/state_holder.h"
#include "core/storage/database.h"
#include "features/ai_chat/ai_service.h"
#include "features/ai_chat/ai_settings.h"
#include "features/map_view/map_loader.h"
#include "features/map_view/ui/map_screen.h"
#include "features/map_view/ui/map_view_state.h"

namespace peltrix::ui {

struct AiSheetsWiring {
  state::Executor& mainThread;
  state::StateHolder<ai::AiSettings>& settings;
  // The database that is current now.
  std::function<std::shared_ptr<storage::AppDatabase>()> database;
  MapViewState& state;
  map_view::MapDataProvider& mapData;
  // A transient notice.
  std::function<void(const std::string&)> notify;
  // Opens the AI settings from a sheet; empty: the screen's own settings
  // seam, if any.
  std::function<void(MapViewScreen&)> openSettings;
  // Opens the chat about the map (no node) or one node of the sheet shown;
  // empty: the chat is not offered for nodes and the map menu's chat entry
  // does nothing.
  std::function<void(MapViewScreen&, const std::string& sheetId,
                     const std::optional<std::string>& nodeId)>
      openChat;
  std::shared_ptr<platform::Clipboard> clipboard;
  ai::AiServiceOptions serviceOptions{};
};

// Fills the AI seams of the map screen: aiAction ("extend" opens the map
// extend sheet for the sheet shown, "chat" goes to `openChat`), the research,
// extend and chat hooks of the canvas (which the properties sheet's AI
// research buttons use too), and the contributions lookup.
void addAiSheets(MapScreenSeams& seams, AiSheetsWiring wiring);

}  // namespace peltrix::ui
