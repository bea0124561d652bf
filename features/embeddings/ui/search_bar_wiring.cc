/*
 * Gathers what the semantic search bar needs from the application context and hands it to
 * makeSemanticSearchBar. The model setting and the model folders are passed as lambdas holding the
 * context by reference, so each is worked out again whenever the bar asks for it rather than fixed
 * when the bar is built, and the context must outlive the bar.
 */
#include "features/embeddings/ui/search_bar_wiring.h"

#include "core/platform/paths.h"
#include "core/storage/app_settings.h"
#include "core/storage/database_provider.h"
#include "core/ui/app_context.h"
#include "features/embeddings/embedding_models.h"
#include "features/embeddings/ui/semantic_search_bar.h"
#include "features/map_view/ui/map_screen.h"

namespace peltrix::ui {

std::string resolveEmbeddingModel(app::AppContext& context) {
  const ai::AiSettings& settings = context.aiSettings().value();
  // Once the AI settings have loaded, their value wins, and the settings file is read directly
  // only before then.
  if (settings.loaded) return settings.embeddingModel;
  try {
    const storage::SettingsMap map = context.settingsFile().read();
    const auto it = map.find(storage::kAiEmbeddingModelKey);
    // An entry that is missing or is not a string falls through to the in-memory setting below,
    // the same as a failed read.
    if (it != map.end() && it->is_string()) return it->get<std::string>();
  } catch (const std::exception&) {
    // Unreadable now (locked, or being written): the setting as it stands.
  }
  return settings.embeddingModel;
}

std::vector<std::filesystem::path> applicationModelDirectories(app::AppContext& context) {
  std::filesystem::path dataDirectory;
  try {
    // An exception leaves dataDirectory default-constructed, and it is passed on unchanged.
    dataDirectory = storage::resolveDataDirectory(context.preferences());
  } catch (const std::exception&) {
    // No usable data directory: the application's own models only.
  }
  return embeddings::embeddingModelDirectories(platform::executableDirectory() / "assets",
                                               dataDirectory);
}

std::unique_ptr<Gtk::Widget> makeSearchBarFor(app::AppContext& context, MapViewScreen& screen,
                                              MindMapCanvas& canvas) {
  const auto sheetId = screen.sheetId();
  // A screen showing no sheet gets no bar, and the caller receives null.
  if (!sheetId) return nullptr;
  SemanticSearchBarDeps deps;
  deps.database = context.databaseProvider().get();
  deps.mapId = screen.mapId();
  deps.sheetId = *sheetId;
  deps.resolveModel = [&context] { return resolveEmbeddingModel(context); };
  // The folders are resolved again on each engine creation, so a data directory that becomes
  // usable later is picked up.
  deps.makeEngine = [&context](const std::string& modelId) {
    return embeddings::createEmbeddingEngine(modelId, applicationModelDirectories(context));
  };
  deps.tasks = &context.embeddingTasks();
  deps.mainThread = &context.mainThread();
  deps.mapData = &context.mapData();
  return makeSemanticSearchBar(std::move(deps), canvas);
}

}  // namespace peltrix::ui
