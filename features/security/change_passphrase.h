// A passphrase change as the user starts it while maps may be open: first
// nothing else may write the database (the application's connection is held
// shut and a running import is stopped and waited for, since it writes on a
// connection of its own), then the session re-keys the files. The session
// drops the connection afterwards, which drops the loaded maps and their undo
// histories with it. Every step is reported so that the dialog can show it.
#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <string>

#include "core/crypto/key_manager.h"
#include "core/storage/background_writers.h"
#include "core/storage/write_gate.h"
#include "features/security/encryption_session.h"

namespace peltrix::security {

enum class PassphraseChangeStage {
  // Waiting for running imports to stop.
  stoppingWriters,
  // The database and settings are being re-keyed.
  reencrypting,
};

struct PassphraseChangeTexts {
  static constexpr const char* kStoppingWriters = "Stopping the running import\u2026";
  static constexpr const char* kReencrypting = "Re-encrypting the database\u2026";
  static constexpr const char* kChanged = "Passphrase changed.";
};

std::string passphraseChangeStageText(PassphraseChangeStage stage);

class PassphraseChange {
 public:
  using Progress = std::function<void(PassphraseChangeStage)>;
  using Done = std::function<void(std::exception_ptr error)>;

  struct Dependencies {
    EncryptionSession& session;
    // The application's write gate (the database provider's).
    std::shared_ptr<storage::WriteGate> writeGate;
    storage::BackgroundWriters& writers;
  };

  // Main thread. `progress` and `done` run on the main thread; `done` exactly
  // once, with the failure if the change did not happen (everything is then
  // still under the old key). Both are dropped unrun if the object behind
  // `dependencies` goes first, so they may capture what outlives it.
  static void run(Dependencies dependencies, crypto::Credentials credentials, Progress progress,
                  Done done);
};

}  // namespace peltrix::security
