#include "features/map_view/ui/map_view_state.h"

#include <memory>

namespace peltrix::ui {

MapViewState::MapViewState()
    : pendingNodes_([](const std::string&) { return std::make_unique<IdSetHolder>(); }),
      pendingContributions_([](const std::string&) { return std::make_unique<IdSetHolder>(); }) {}

}  // namespace peltrix::ui
