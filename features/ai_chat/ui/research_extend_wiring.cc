/*
 * Connects the AI sheets to the map screen through its seam callbacks. addAiSheets moves the
 * wiring into one shared object that every callback captures, and each sheet opened gets deps
 * built from the screen at that moment and is registered in a per-screen record. The record hangs
 * on the screen's GObject as qdata, so when that object is finalized it marks the screen dead and
 * sends RESPONSE_CLOSE to every sheet whose token has not yet expired. The openSettings callback
 * handed to sheets checks the same flag, so it does nothing once the screen is gone.
 */
#include "features/ai_chat/ui/research_extend_wiring.h"

#include <utility>
#include <vector>

#include "core/ui/widgets.h"
#include "features/ai_chat/ui/extend_sheet.h"
#include "features/ai_chat/ui/research_sheet.h"

namespace peltrix::ui {

namespace {

// What outlives the screen's widget by a little: whether it is still there,
// and the sheets opened over it, which close with it (the session locked
// under them: they must not show the map any longer nor write to it).
struct ScreenLife {
  // Shared so that the weak copies held by openSettings callbacks see false after the screen is
  // finalized.
  std::shared_ptr<bool> alive = std::make_shared<bool>(true);
  // Each token comes from the sheet's openToken and expires once the sheet object is freed; a
  // sheet that is closed but not yet deleted still has a live token.
  std::vector<std::pair<std::weak_ptr<const bool>, Gtk::Dialog*>> sheets;
};

ScreenLife& lifeOf(MapViewScreen& screen) {
  // The quark is built once; the record is created on first use for each screen object and found
  // again through this key afterward.
  static const GQuark key = g_quark_from_static_string("peltrix-ai-sheets-life");
  GObject* object = G_OBJECT(screen.gobj());
  if (auto* life = static_cast<ScreenLife*>(g_object_get_qdata(object, key))) return *life;
  auto* life = new ScreenLife();
  // The destroy notify runs when the screen object is finalized; it clears alive before closing
  // the sheets so that any openSettings call they trigger while closing is ignored.
  g_object_set_qdata_full(object, key, life, [](gpointer data) {
    auto* gone = static_cast<ScreenLife*>(data);
    *gone->alive = false;
    for (auto& [token, sheet] : gone->sheets) {
      if (!token.expired()) sheet->response(Gtk::RESPONSE_CLOSE);
    }
    delete gone;
  });
  return *life;
}

template <typename Sheet>
void track(MapViewScreen& screen, Sheet* sheet) {
  auto& sheets = lifeOf(screen).sheets;
  // Expired entries are dropped before appending, so the list does not keep one entry for every
  // sheet ever opened on this screen.
  std::erase_if(sheets, [](const auto& entry) { return entry.first.expired(); });
  sheets.emplace_back(sheet->openToken(), sheet);
}

AiSheetDeps depsFor(MapViewScreen& screen, const std::shared_ptr<AiSheetsWiring>& wiring) {
  // The map id is captured by value now, so reloadMap invalidates the data of the map that was
  // shown when the sheet opened.
  const std::string mapId = screen.mapId();
  std::function<void()> openSettings;
  // openSettings stays empty when the wiring has none, which the sheets read as having no way to
  // the settings.
  if (wiring->openSettings) {
    // The screen is captured by reference; the weak alive flag guards the call, since lock fails
    // or gives false once the screen is finalized.
    openSettings = [wiring, &screen, alive = std::weak_ptr<bool>(lifeOf(screen).alive)] {
      if (auto a = alive.lock(); a && *a) wiring->openSettings(screen);
    };
  }
  // wiring->database() is called here, so the sheet keeps the database that was current when it
  // opened.
  return AiSheetDeps{wiring->mainThread,
                     wiring->settings,
                     wiring->database(),
                     wiring->state,
                     [wiring, mapId] { wiring->mapData.invalidate(mapId); },
                     wiring->notify,
                     std::move(openSettings),
                     wiring->clipboard,
                     wiring->serviceOptions};
}

}  // namespace

void addAiSheets(MapScreenSeams& seams, AiSheetsWiring wiring) {
  // Without its own settings opener the wiring falls back to the screen's settings seam.
  if (!wiring.openSettings) wiring.openSettings = seams.openSettings;
  auto shared = std::make_shared<AiSheetsWiring>(std::move(wiring));

  // Does nothing until the screen has a map and a sheet id; values other than "extend" and "chat"
  // are ignored, and "chat" also needs openChat.
  seams.aiAction = [shared](MapViewScreen& screen, const std::string& value) {
    const auto sheetId = screen.sheetId();
    if (!screen.map() || !sheetId) return;
    if (value == "extend") {
      track(screen, ExtendSheet::show(windowOf(screen), depsFor(screen, shared),
                                      ExtendTarget{screen.map(), *sheetId, std::nullopt, {}}));
    } else if (value == "chat" && shared->openChat) {
      shared->openChat(screen, *sheetId, std::nullopt);
    }
  };

  // Hooks installed earlier are run first, so other features still add theirs and these
  // assignments override any of the same members.
  auto previousHooks = std::move(seams.extendHooks);
  seams.extendHooks = [shared, previousHooks](MapViewScreen& screen, CanvasHooks& hooks) {
    if (previousHooks) previousHooks(screen, hooks);
    MapViewScreen* target = &screen;
    hooks.openResearch = [shared, target](const models::MindMapNode& node,
                                          const std::vector<models::MindMapNode>& sheetNodes) {
      track(*target, NodeResearchSheet::show(windowOf(*target), depsFor(*target, shared),
                                             target->mapId(), node, sheetNodes));
    };
    hooks.openExtend = [shared, target](const models::MindMapNode& node,
                                        const std::vector<models::MindMapNode>& sheetNodes) {
      // The extend sheet needs the loaded map; research runs on the node alone and has no such
      // check.
      if (!target->map()) return;
      track(*target,
            ExtendSheet::show(windowOf(*target), depsFor(*target, shared),
                              ExtendTarget{target->map(), node.sheetId, node, sheetNodes}));
    };
    // Without openChat the node chat hook is left as the earlier hooks set it.
    if (shared->openChat) {
      hooks.openNodeChat = [shared, target](const models::MindMapNode& node,
                                            const std::vector<models::MindMapNode>&) {
        shared->openChat(*target, node.sheetId, node.id);
      };
    }
  };

  // Contributions are looked up by node id only; the first argument is ignored, and with no
  // current database the list is empty.
  seams.aiContributions = [shared](const std::string&, const std::string& nodeId) {
    auto database = shared->database();
    if (!database) return std::vector<storage::DbAiContribution>{};
    return database->contributionsForNode(nodeId);
  };
}

}  // namespace peltrix::ui
