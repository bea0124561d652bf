// The map view's state that outlives one map screen: the command stacks of
// every map and sheet, and per sheet the nodes and AI contributions of the
// AI changes not yet kept or undone. The application context owns one
// instance, so reopening a map finds its history and its banner again.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "core/state/state_holder.h"
#include "features/editor/command_stack.h"

namespace peltrix::ui {

class MapViewState {
 public:
  using IdSet = std::set<std::string>;
  using IdSetHolder = state::StateHolder<IdSet>;

  MapViewState();
  MapViewState(const MapViewState&) = delete;
  MapViewState& operator=(const MapViewState&) = delete;

  // Keyed by map id (manual edits, undo/redo buttons) or sheet id (AI batches).
  editor::CommandStackProvider& commandStackProvider() { return commandStacks_; }
  // Node ids of the sheet's pending AI changes; the banner shows while non-empty.
  IdSetHolder& pendingNodes(const std::string& sheetId) { return pendingNodes_(sheetId); }
  // Ids of the AI contribution rows written by the pending changes.
  IdSetHolder& pendingContributions(const std::string& sheetId) {
    return pendingContributions_(sheetId);
  }

  // The database connection changed (lock, unlock, new passphrase, another
  // data directory): the commands and contribution ids recorded so far
  // belong to the connection that is gone. Empties every history and every
  // pending set; stacks and holders stay, so screens watching them are told.
  void forgetAll();

 private:
  editor::CommandStackProvider commandStacks_;
  // Keys of the pending sets made so far (the families do not list theirs).
  std::vector<std::string> pendingSheets_;
  state::Family<IdSetHolder> pendingNodes_;
  state::Family<IdSetHolder> pendingContributions_;
};

}  // namespace peltrix::ui
