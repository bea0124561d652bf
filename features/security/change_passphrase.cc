#include "features/security/change_passphrase.h"

#include <optional>
#include <utility>

namespace peltrix::security {

std::string passphraseChangeStageText(PassphraseChangeStage stage) {
  switch (stage) {
    case PassphraseChangeStage::stoppingWriters:
      return PassphraseChangeTexts::kStoppingWriters;
    case PassphraseChangeStage::reencrypting:
      return PassphraseChangeTexts::kReencrypting;
  }
  return {};
}

void PassphraseChange::run(Dependencies dependencies, crypto::Credentials credentials,
                           Progress progress, Done done) {
  // Held until the session reports back: nothing may open the application's
  // connection, write the settings or start an import in between, or it would
  // write under the old key into files that are about to be replaced.
  struct Held {
    std::optional<storage::WriteGate::Closure> gate;
    std::optional<storage::BackgroundWriters::Hold> writers;
  };
  auto held = std::make_shared<Held>();
  held->gate.emplace(storage::closeGate(dependencies.writeGate));

  auto shared = std::make_shared<crypto::Credentials>(std::move(credentials));
  EncryptionSession* session = &dependencies.session;
  const bool waiting = dependencies.writers.running() > 0;
  if (waiting && progress) progress(PassphraseChangeStage::stoppingWriters);
  // The idle notice comes through the main thread only while the registry
  // lives; the registry and the session belong to the same application
  // context, so the session is still there when it comes.
  held->writers.emplace(dependencies.writers.stopAll([held, shared, session, progress, done] {
    if (progress) progress(PassphraseChangeStage::reencrypting);
    session->changePassphrase(std::move(*shared), [held, done](std::exception_ptr error) {
      held->writers.reset();
      held->gate.reset();
      if (done) done(error);
    });
  }));
}

}  // namespace peltrix::security
