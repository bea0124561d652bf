// Builds the semantic search bar of a map screen from the application's
// objects: its database, the embedding-model setting, the model folders and
// the app-wide progress reporter.
#pragma once

#include <gtkmm/widget.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace peltrix::app {
class AppContext;
}

namespace peltrix::ui {

class MapViewScreen;
class MindMapCanvas;

// The embedding-model setting: the loaded AI settings' value; before they have
// loaded, the settings file's entry; else the default.
std::string resolveEmbeddingModel(app::AppContext& context);

// The application's model folders: assets/models beside the executable, then
// models/ in the data directory.
std::vector<std::filesystem::path> applicationModelDirectories(app::AppContext& context);

// The bar over the canvas of the sheet `screen` shows (null without a sheet).
std::unique_ptr<Gtk::Widget> makeSearchBarFor(app::AppContext& context, MapViewScreen& screen,
                                              MindMapCanvas& canvas);

}  // namespace peltrix::ui
