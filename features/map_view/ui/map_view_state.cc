#include "features/map_view/ui/map_view_state.h"

#include <algorithm>
#include <memory>

namespace peltrix::ui {

MapViewState::MapViewState()
    : pendingNodes_([this](const std::string& sheetId) {
        pendingSheets_.push_back(sheetId);
        return std::make_unique<IdSetHolder>();
      }),
      pendingContributions_([this](const std::string& sheetId) {
        pendingSheets_.push_back(sheetId);
        return std::make_unique<IdSetHolder>();
      }) {}

void MapViewState::forgetAll() {
  commandStacks_.clearAll();
  // The contributions first: a banner told of its empty node set finds no
  // contribution left to delete either.
  std::vector<std::string> sheets = pendingSheets_;
  std::sort(sheets.begin(), sheets.end());
  sheets.erase(std::unique(sheets.begin(), sheets.end()), sheets.end());
  for (const auto& sheetId : sheets) {
    if (pendingContributions_.contains(sheetId)) pendingContributions_(sheetId).set({});
  }
  for (const auto& sheetId : sheets) {
    if (pendingNodes_.contains(sheetId)) pendingNodes_(sheetId).set({});
  }
}

}  // namespace peltrix::ui
