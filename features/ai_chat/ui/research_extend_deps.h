// What the AI research and extend sheets work with. Everything given here
// outlives the sheets.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "core/platform/services.h"
#include "core/state/main_thread.h"
#include "core/state/state_holder.h"
#include "features/ai_chat/ai_service.h"
#include "features/ai_chat/ai_settings.h"
#include "features/editor/editor_command.h"
#include "features/map_view/ui/map_view_state.h"

namespace peltrix::ui {

struct AiSheetDeps {
  // Where streamed pieces are delivered (the GLib main loop).
  state::Executor& mainThread;
  // The AI settings as they load and change.
  state::StateHolder<ai::AiSettings>& settings;
  // The database of the map.
  editor::DatabaseHandle database;
  // Command stacks (map id: manual edits; sheet id: AI batches) and the
  // pending AI changes the map screen's banner offers to keep or undo.
  MapViewState& state;
  // Reads the map again after a change.
  std::function<void()> reloadMap;
  // A transient notice.
  std::function<void(const std::string&)> notify;
  // Opens the AI settings; empty: the sheets offer no way there.
  std::function<void()> openSettings;
  // Where "Copy reply" puts the text; none: the desktop clipboard.
  std::shared_ptr<platform::Clipboard> clipboard;
  ai::AiServiceOptions serviceOptions{};
};

}  // namespace peltrix::ui
