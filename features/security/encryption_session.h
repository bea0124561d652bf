// The app-wide state machine that decides, at start and after every security
// action, whether the user must create a passphrase, unlock, deal with a
// database that cannot be opened, or may use the application. It drives the
// key manager, the active master key, the database file operations and the
// settings file, and discards the database connection whenever the key
// changes so that the next use opens it with the current key.
//
// Headless: slow work (key derivation, file copies, keyring calls) runs on
// worker threads and every result is handed back through the main-thread
// executor given to the constructor, where state is published and callbacks
// run. Everything passed in must outlive the session; its workers never touch
// them after it has ended (see EncryptionSessionOptions::shutdownWait).
#pragma once

#include <chrono>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "core/crypto/key_manager.h"
#include "core/state/main_thread.h"
#include "core/state/state_holder.h"
#include "core/storage/encryption_migration.h"

namespace peltrix::platform {
class PreferencesStore;
class SecureStorage;
}  // namespace peltrix::platform

namespace peltrix::storage {
class DatabaseProvider;
class DataSettingsNotifier;
}  // namespace peltrix::storage

namespace peltrix::security {

enum class EncryptionPhase {
  loading,
  needsSetup,
  needsUnlock,
  orphanedDatabase,
  unlocked,
  loadError
};

std::string_view encryptionPhaseName(EncryptionPhase phase);

struct EncryptionSessionState {
  EncryptionPhase phase = EncryptionPhase::loading;
  // needsUnlock only: the credentials header demands a key file.
  bool requiresKeyFile = false;
  // needsUnlock only: shown above the passphrase field.
  std::optional<std::string> notice;
  // loadError only.
  std::optional<std::string> errorMessage;
  std::optional<std::string> dataDirPath;

  bool operator==(const EncryptionSessionState&) const = default;
};

// The steps of a passphrase change after the new key has been derived, for
// tests that fail or stop the change at each of them.
enum class PassphraseChangeStep {
  reencryptDatabase,
  commitNewKey,
  writeSettings,
  reopenDatabase,
  finalizeRotation,
};

// Points of the start-up decision, for tests that hold it up there.
enum class StartupStep { begin, rememberedKeyLoaded };

// Points of the work on typed credentials (unlock, first passphrase, change),
// for tests that hold a worker there.
enum class CredentialStep {
  // The key has been derived; no file, keyring entry or active key has been
  // touched yet.
  keyDerived,
};

// What the Security tab shows about the unlocked library.
struct SecurityStatus {
  // The key is remembered in the OS keyring.
  bool cacheEnabled = false;
  // The plain database kept by the first encryption is still there.
  bool hasPlainBackup = false;
};

struct EncryptionSessionOptions {
  // How long the start-up decision may take before the session gives up
  // waiting and reports a load error.
  std::chrono::milliseconds startupLimit{std::chrono::seconds(20)};
  // Told about every file step of encryption, re-keying and rollback.
  storage::EncryptionMigration::StepHook migrationHook;
  // Told about every step of a passphrase change.
  std::function<void(PassphraseChangeStep)> changeHook;
  // Told on the start-up worker when the decision begins and when a
  // remembered key has been loaded; tests stand in for a directory that does
  // not answer with it.
  std::function<void(StartupStep)> startupHook;
  // Told on the worker at each step of the work on typed credentials.
  std::function<void(CredentialStep)> credentialHook;
  // How long the session, when it goes, waits for its running work to
  // finish. Work still running after that can no longer reach the main
  // thread or the keyring; it only finishes its own file work.
  std::chrono::milliseconds shutdownWait{std::chrono::seconds(5)};
  // How long the checks of a key against the database, and the database
  // copies, wait for a file that another process holds locked. A database
  // that stays locked is reported as such, never taken for a wrong key.
  std::chrono::milliseconds busyTimeout = storage::kBusyTimeout;
};

class EncryptionSession {
 public:
  static constexpr const char* kTimeoutMessage =
      "Opening the database timed out. The directory may be unavailable or the database may be "
      "locked by another process.";
  static constexpr const char* kOpenFailedPrefix = "The database could not be opened: ";
  static constexpr const char* kPlainDatabaseWithHeaderMessage =
      "The database in this directory is not encrypted, but a credentials header is present — "
      "most likely written by a previous app build that lacked encryption support. It cannot be "
      "opened with these credentials. Choose a different data directory, or reset to the default "
      "location.";
  static constexpr const char* kCachedKeyFailedNotice =
      "Your saved credentials could not open the database. Please re-enter your passphrase.";
  static constexpr const char* kUnlockedButDatabaseFailedNotice =
      "Passphrase accepted, but the database could not be opened. Your data may be corrupted or "
      "encrypted with a different key.";
  static constexpr const char* kNoSqlCipherNotice =
      "This app build cannot decrypt databases: it is not linked with SQLCipher encryption "
      "support. Your data and credentials are fine — reinstall a correct build to open it.";
  static constexpr const char* kCachedKeyFailedLogLine =
      "encryption: cached key did not open DB, prompting unlock";
  static constexpr const char* kChangeWhileLockedMessage = "Cannot change passphrase while locked";
  // A first passphrase asked for in a directory that has one by now (another
  // instance of the program set it up meanwhile): nothing is overwritten.
  static constexpr const char* kAlreadySetUpMessage =
      "This data directory already has a passphrase (crypto_header.json); nothing was changed.";
  static constexpr const char* kAlreadySetUpNotice =
      "This data directory was protected with a passphrase in the meantime. Enter that passphrase "
      "to unlock it.";
  // The result of an operation that a switch of the data directory (or a
  // reload) overtook: it was dropped unapplied.
  static constexpr const char* kSupersededMessage =
      "The data directory changed while this was running; the result was not applied.";

  struct Dependencies {
    state::Executor& mainThread;
    platform::PreferencesStore& preferences;
    platform::SecureStorage& keyring;
    storage::DatabaseProvider& databaseProvider;
    storage::DataSettingsNotifier& dataSettings;
  };

  using Options = EncryptionSessionOptions;

  using Done = std::function<void(std::exception_ptr error)>;
  using UnlockDone = std::function<void(crypto::UnlockStatus status, std::exception_ptr error)>;

  // Publishes `loading` and starts the start-up decision.
  explicit EncryptionSession(Dependencies dependencies, Options options = {});
  ~EncryptionSession();
  EncryptionSession(const EncryptionSession&) = delete;
  EncryptionSession& operator=(const EncryptionSession&) = delete;

  const state::StateHolder<EncryptionSessionState>& state() const { return state_; }
  [[nodiscard]] state::Subscription listen(
      state::StateHolder<EncryptionSessionState>::Listener listener, bool fireNow = false) {
    return state_.listen(std::move(listener), fireNow);
  }
  const EncryptionSessionState& current() const { return state_.value(); }

  crypto::KeyManager& keyManager() { return keys_; }

  // Derives the key from the stored header. On success, and when the key opens
  // the database, the session becomes unlocked (and remembers the key when
  // asked); a key that verifies but does not open the database gives `dbError`
  // and a notice. Wrong credentials change nothing.
  //
  // The directory and the session's generation are taken when the call is
  // made: if the data directory is switched (or the session reloads) before
  // the result arrives, the result is dropped — no key becomes active, nothing
  // is remembered — and `done` gets kSupersededMessage.
  void unlock(crypto::Credentials credentials, bool remember, UnlockDone done);

  // First passphrase: writes the header, encrypts a plain database left by an
  // older build, and becomes unlocked. Refuses, changing nothing, when the
  // directory already has a header (kAlreadySetUpMessage; the session then
  // asks to unlock). Superseded like `unlock`.
  void createPassphrase(crypto::Credentials credentials, bool remember, Done done);

  // Re-keys the database, header and settings to a key derived from the new
  // credentials. On failure everything is put back under the old key and the
  // error is reported; the phase stays `unlocked` either way. Leaves the
  // "remember" option off.
  void changePassphrase(crypto::Credentials credentials, Done done);

  // Closes the database, forgets the remembered key, wipes the active key.
  void lock(Done done = {});

  void setCacheEnabled(bool enabled, Done done = {});

  // Reads, off the main thread, whether the keyring holds the key and whether
  // the plain backup of the first encryption exists.
  using StatusDone = std::function<void(SecurityStatus status, std::exception_ptr error)>;
  void readSecurityStatus(StatusDone done);

  // Deletes the plain backup of the first encryption.
  void deletePlainBackup(Done done = {});

  // Deletes a database whose credentials header is gone, then asks for setup.
  void discardOrphanedDatabase(Done done = {});

  // Stores another data directory (or the default for an empty path) and
  // starts over.
  void switchDataDirectory(std::optional<std::string> path, Done done = {});

  // Forgets the active key and runs the start-up decision again.
  void reload();

 private:
  struct Outcome;

  void init();
  // Runs on a worker and leaves the process-wide key alone: a decision that
  // was superseded while it hung must not replace or wipe a newer one's key.
  static Outcome resolveInitialPhase(platform::SecureStorage& keyring,
                                     const std::optional<std::string>& chosenDir,
                                     const Options& options,
                                     const std::function<bool()>& stillCurrent);
  void applyInitialOutcome(uint64_t generation, Outcome outcome);
  // Stores the key in the keyring on a worker (unless the generation has moved
  // on meanwhile), then calls `then` on the main thread with the failure, if
  // any. The caller checks the generation again.
  void rememberKey(uint64_t generation, std::shared_ptr<crypto::MasterKey> key,
                   std::function<void(EncryptionSession&, std::exception_ptr)> then);
  bool isCurrent(uint64_t generation) const { return loads_->isCurrent(generation); }
  // True on a worker while `generation` is still the session's current one.
  std::function<bool()> currentCheck(uint64_t generation) const;
  // The stored "data_dir" text, read on the main thread so that work started
  // now keeps using this directory whatever is stored later.
  std::optional<std::string> storedDataDir() const;
  void failLoad(const std::string& message);
  void enterUnlocked();
  void publish(EncryptionSessionState next);
  std::optional<std::string> dataDirPathText() const;

  // Runs `work` on a worker, then `then` on the main thread if the session
  // still exists. `work` must not capture the session or its dependencies:
  // it reaches the keyring through workerKeyring() and everything else it
  // needs by value.
  template <typename Result>
  void runThenOnMain(std::function<Result()> work,
                     std::function<void(EncryptionSession&, Result)> then);
  // The keyring as workers may use it: shared with them, and cut off from
  // the real one when the session ends.
  std::shared_ptr<platform::SecureStorage> workerKeyring() const;

  struct WorkerLink;

  Dependencies deps_;
  Options options_;
  crypto::KeyManager keys_;
  state::StateHolder<EncryptionSessionState> state_;
  // Started anew by every start-up decision (reload, switch of the data
  // directory); work begun under an older generation publishes nothing.
  std::shared_ptr<state::Generation> loads_ = std::make_shared<state::Generation>();
  uint64_t generation_ = 0;
  std::jthread watchdog_;
  std::shared_ptr<WorkerLink> link_;
  // Continuations hold a weak reference, so work that finishes after the
  // session is gone publishes nothing.
  std::shared_ptr<EncryptionSession*> self_;
};

}  // namespace peltrix::security
