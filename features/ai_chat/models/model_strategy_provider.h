// The strategy of the configured model as observable state: follows the AI
// settings and publishes a new value whenever their provider or model
// changes.
#pragma once

#include <string>

#include "core/state/state_holder.h"
#include "features/ai_chat/ai_settings.h"
#include "features/ai_chat/models/model_strategy.h"

namespace peltrix::ai {

class ModelStrategyProvider : public state::StateHolder<const ModelStrategy*> {
 public:
  // `settings` must outlive the provider.
  explicit ModelStrategyProvider(state::StateHolder<AiSettings>& settings);

  const ModelStrategy& strategy() const { return *value(); }

 private:
  std::string providerId_;
  std::string model_;
  state::Subscription subscription_;
};

}  // namespace peltrix::ai
