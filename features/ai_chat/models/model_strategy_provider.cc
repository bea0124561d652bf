/*
 * Publishes the strategy for the settings current at construction, then listens to the settings
 * and publishes again only when the provider id or the model differs from the last pair seen, so
 * other setting changes cause no new value.
 */
#include "features/ai_chat/models/model_strategy_provider.h"

#include "features/ai_chat/models/curated_model.h"

namespace peltrix::ai {

ModelStrategyProvider::ModelStrategyProvider(state::StateHolder<AiSettings>& settings)
    : state::StateHolder<const ModelStrategy*>(&strategyForSettings(settings.value())),
      providerId_(settings.value().providerId),
      model_(settings.value().model) {
  subscription_ = settings.listen([this](const AiSettings& next) {
    if (next.providerId == providerId_ && next.model == model_) return;
    providerId_ = next.providerId;
    model_ = next.model;
    set(&strategyForSettings(next));
  });
}

}  // namespace peltrix::ai
