// The semantic search bar floating at the top centre of a map canvas: a
// query field searched on Enter (or with the search button), the result
// counter with previous and next, clear, and while work runs a second row with
// progress, the status line, "Details" and "Cancel". Control+F puts the
// keyboard in the field. The bar owns the search state of its (map, sheet):
// the screen makes a fresh bar for every sheet shown, so another sheet starts
// with an empty search, and the old one's work stops.
#pragma once

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/entry.h>
#include <gtkmm/label.h>
#include <gtkmm/progressbar.h>

#include <functional>
#include <memory>
#include <string>

#include "core/state/main_thread.h"
#include "core/state/state_holder.h"
#include "core/storage/database.h"
#include "features/embeddings/embedding_task.h"
#include "features/embeddings/semantic_search.h"
#include "features/map_view/map_loader.h"

namespace peltrix::ui {

class MindMapCanvas;
class MapViewScreen;

struct SemanticSearchBarDeps {
  std::shared_ptr<storage::AppDatabase> database;
  std::string mapId;
  std::string sheetId;
  std::function<std::string()> resolveModel;
  embeddings::SemanticSearchNotifier::EngineFactory makeEngine;
  // App-wide; outlive the bar.
  embeddings::EmbeddingTaskNotifier* tasks = nullptr;
  state::Executor* mainThread = nullptr;
  // The loaded maps: a reload of the map shown re-runs the query.
  map_view::MapDataProvider* mapData = nullptr;
};

class SemanticSearchBar : public Gtk::Box {
 public:
  SemanticSearchBar(SemanticSearchBarDeps deps, MindMapCanvas& canvas);
  ~SemanticSearchBar() override;

  embeddings::SemanticSearchNotifier& search() { return *search_; }
  Gtk::Entry& field() { return field_; }
  // Gives the keyboard to the field, its text selected (Control+F).
  void focusField();

 protected:
  void get_preferred_width_vfunc(int& minimum, int& natural) const override;

 private:
  void render(const embeddings::SemanticSearchState& s);
  void renderStatus();
  void showResultsOnCanvas(const embeddings::SemanticSearchState& s);
  void mapReloaded();
  void openDetails();
  void watchShortcut();
  void runAfterFrame(std::function<void()> task);

  SemanticSearchBarDeps deps_;
  MindMapCanvas& canvas_;
  std::unique_ptr<embeddings::SemanticSearchNotifier> search_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

  Gtk::Box row_;
  Gtk::Button searchButton_;
  Gtk::Box fieldColumn_;
  Gtk::Entry field_;
  Gtk::Label hint_;
  Gtk::Button clear_;
  Gtk::Label counter_;
  Gtk::Button previous_;
  Gtk::Button next_;
  Gtk::Box statusRow_;
  Gtk::ProgressBar progress_;
  Gtk::Box progressSpace_;
  Gtk::Label status_;
  Gtk::Button details_;
  Gtk::Button cancel_;

  std::vector<std::string> shownResults_;
  std::optional<int> shownIndex_;
  state::Subscription searchSubscription_;
  state::Subscription taskSubscription_;
  state::Subscription mapSubscription_;
  sigc::connection pulse_;
  sigc::connection hierarchy_;
  sigc::connection shortcut_;
};

// The bar for the `searchBar` seam of the map screen.
std::unique_ptr<Gtk::Widget> makeSemanticSearchBar(SemanticSearchBarDeps deps,
                                                   MindMapCanvas& canvas);

}  // namespace peltrix::ui
