#include "features/security/encryption_session.h"

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "core/crypto/master_key.h"
#include "core/logging/app_log.h"
#include "core/platform/paths.h"
#include "core/platform/preferences.h"
#include "core/platform/secure_storage.h"
#include "core/storage/app_settings.h"
#include "core/storage/data_settings_provider.h"
#include "core/storage/database.h"
#include "core/storage/database_provider.h"
#include "core/storage/private_files.h"
#include "core/storage/sqlite.h"
#include "core/storage/storage_exceptions.h"
#include "core/util/secure_bytes.h"
#include "core/util/text.h"
#include "features/security/security_exceptions.h"

namespace peltrix::security {

namespace fs = std::filesystem;
using crypto::ActiveMasterKey;
using crypto::MasterKey;
using crypto::UnlockStatus;
using storage::EncryptionMigration;

namespace {

// How a failure reads in the load-error message: the exception's own text,
// with the type name where that is how the program has always worded it.
std::string describe(const std::exception& e) {
  if (dynamic_cast<const storage::SqlCipherUnavailableException*>(&e) != nullptr) {
    return std::string("SqlCipherUnavailableException: ") + e.what();
  }
  return e.what();
}

std::string describe(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return describe(e);
  } catch (...) {
    return "unknown error";
  }
}

std::string dbOpenFailureMessage(const std::string& message) {
  return storage::isSqlCipherAvailable() ? message : EncryptionSession::kNoSqlCipherNotice;
}

EncryptionSessionState needsUnlock(bool requiresKeyFile,
                                   std::optional<std::string> notice = std::nullopt) {
  EncryptionSessionState state;
  state.phase = EncryptionPhase::needsUnlock;
  state.requiresKeyFile = requiresKeyFile;
  state.notice = std::move(notice);
  return state;
}

EncryptionSessionState inPhase(EncryptionPhase phase) {
  EncryptionSessionState state;
  state.phase = phase;
  return state;
}

}  // namespace

std::string_view encryptionPhaseName(EncryptionPhase phase) {
  switch (phase) {
    case EncryptionPhase::loading:
      return "loading";
    case EncryptionPhase::needsSetup:
      return "needsSetup";
    case EncryptionPhase::needsUnlock:
      return "needsUnlock";
    case EncryptionPhase::orphanedDatabase:
      return "orphanedDatabase";
    case EncryptionPhase::unlocked:
      return "unlocked";
    case EncryptionPhase::loadError:
      return "loadError";
  }
  return "loading";
}

// What the start-up decision concluded, computed on a worker and applied on
// the main thread.
struct EncryptionSession::Outcome {
  enum class Kind { publish, unlocked, failLoad };
  Kind kind = Kind::publish;
  EncryptionSessionState state;
  std::string message;
  // The remembered key that opened the database, made active when the
  // outcome is applied.
  std::optional<util::SecureBytes> keyBytes;
  bool clearKey = false;
  std::filesystem::path dataDir;

  static Outcome publishing(EncryptionSessionState state) {
    Outcome o;
    o.state = std::move(state);
    return o;
  }
  static Outcome failing(std::string message) {
    Outcome o;
    o.kind = Kind::failLoad;
    o.message = std::move(message);
    return o;
  }
};

// What the session's workers share with it. A worker still running when the
// session goes (at exit) reaches the main thread and the keyring only through
// this, and the session cuts both off when it ends.
struct EncryptionSession::WorkerLink {
  // Forwards to the real keyring until cut; a call in progress finishes
  // before the cut does.
  class Keyring : public platform::SecureStorage {
   public:
    explicit Keyring(platform::SecureStorage& target) : target_(&target) {}
    std::optional<std::string> read(const std::string& key) override {
      std::lock_guard lock(mutex_);
      return target().read(key);
    }
    void write(const std::string& key, const std::string& value) override {
      std::lock_guard lock(mutex_);
      target().write(key, value);
    }
    void remove(const std::string& key) override {
      std::lock_guard lock(mutex_);
      target().remove(key);
    }
    void cut() {
      std::lock_guard lock(mutex_);
      target_ = nullptr;
    }

   private:
    platform::SecureStorage& target() {
      if (target_ == nullptr) {
        throw platform::SecureStorageException("The keyring is no longer available (closing)");
      }
      return *target_;
    }
    std::mutex mutex_;
    platform::SecureStorage* target_;
  };

  WorkerLink(state::Executor& executor, platform::SecureStorage& keyring)
      : executor(&executor), keyring(keyring) {}

  std::mutex mutex;
  std::condition_variable idle;
  state::Executor* executor;  // null once the session has ended
  int running = 0;
  Keyring keyring;
};

EncryptionSession::EncryptionSession(Dependencies dependencies, Options options)
    : deps_(dependencies),
      options_(std::move(options)),
      keys_([&preferences =
                 dependencies.preferences] { return storage::resolveDataDirectory(preferences); },
            dependencies.keyring),
      state_(EncryptionSessionState{}),
      link_(std::make_shared<WorkerLink>(dependencies.mainThread, dependencies.keyring)),
      self_(std::make_shared<EncryptionSession*>(this)) {
  init();
}

EncryptionSession::~EncryptionSession() {
  self_.reset();
  // Running work sees that it has been overtaken and skips what it would
  // still write (a header, a keyring entry).
  loads_->cancelAll();
  watchdog_.request_stop();
  if (watchdog_.joinable()) watchdog_.join();
  // The session's dependencies go away with it (at exit, with the application
  // context): workers get a short while to finish, then lose their way to the
  // main thread and the keyring. What they still do after that touches only
  // files and what they own.
  std::unique_lock lock(link_->mutex);
  link_->idle.wait_for(lock, options_.shutdownWait, [this] { return link_->running == 0; });
  if (link_->running > 0) {
    logging::log("encryption: session ended with " + std::to_string(link_->running) +
                 " operation(s) still running");
  }
  link_->executor = nullptr;
  lock.unlock();
  link_->keyring.cut();
}

template <typename Result>
void EncryptionSession::runThenOnMain(std::function<Result()> work,
                                      std::function<void(EncryptionSession&, Result)> then) {
  std::weak_ptr<EncryptionSession*> weak = self_;
  std::shared_ptr<WorkerLink> link = link_;
  {
    std::lock_guard lock(link->mutex);
    ++link->running;
  }
  auto body = [link, weak, work = std::move(work), then = std::move(then)]() mutable {
    auto result = std::make_shared<Result>(work());
    std::function<void()> continuation = [then = std::move(then), weak, result] {
      if (std::shared_ptr<EncryptionSession*> self = weak.lock()) then(**self, std::move(*result));
    };
    {
      std::lock_guard lock(link->mutex);
      // Once the session is gone its executor may be too: the result is
      // dropped here instead.
      if (link->executor != nullptr) link->executor->post(std::move(continuation));
      continuation = nullptr;
      --link->running;
    }
    link->idle.notify_all();
  };
  try {
    std::thread(std::move(body)).detach();
  } catch (...) {
    std::lock_guard lock(link->mutex);
    --link->running;
    throw;
  }
}

std::shared_ptr<platform::SecureStorage> EncryptionSession::workerKeyring() const {
  return std::shared_ptr<platform::SecureStorage>(link_, &link_->keyring);
}

void EncryptionSession::publish(EncryptionSessionState next) {
  state_.set(std::move(next));
}

std::optional<std::string> EncryptionSession::dataDirPathText() const {
  // Only the path is wanted here, not the directory: a load error may be the
  // very result of a directory that does not answer, so nothing here touches
  // the file system.
  try {
    std::optional<std::string> stored = deps_.preferences.getString(storage::kDataDirPreference);
    if (stored && !util::trim(*stored).empty()) return *stored;
    return platform::appSupportDirectory().string();
  } catch (...) {
    return std::nullopt;
  }
}

void EncryptionSession::failLoad(const std::string& message) {
  ActiveMasterKey::clear();
  EncryptionSessionState state = inPhase(EncryptionPhase::loadError);
  state.errorMessage = message;
  state.dataDirPath = dataDirPathText();
  publish(std::move(state));
}

void EncryptionSession::enterUnlocked() {
  deps_.databaseProvider.invalidate();
  publish(inPhase(EncryptionPhase::unlocked));
}

void EncryptionSession::reload() {
  ActiveMasterKey::clear();
  init();
}

std::optional<std::string> EncryptionSession::storedDataDir() const {
  return deps_.preferences.getString(storage::kDataDirPreference);
}

std::function<bool()> EncryptionSession::currentCheck(uint64_t generation) const {
  return [loads = std::weak_ptr<state::Generation>(loads_), generation] {
    std::shared_ptr<state::Generation> current = loads.lock();
    return current && current->isCurrent(generation);
  };
}

void EncryptionSession::init() {
  const uint64_t generation = loads_->start();
  generation_ = generation;
  publish(EncryptionSessionState{});

  // The decision itself is not cancelled by the limit: it may be stuck in a
  // file-system call. Whatever it concludes later still replaces the error.
  std::weak_ptr<EncryptionSession*> weak = self_;
  watchdog_ = std::jthread([limit = options_.startupLimit, &executor = deps_.mainThread, weak,
                            generation](std::stop_token stop) {
    std::mutex mutex;
    std::condition_variable_any wake;
    std::unique_lock lock(mutex);
    wake.wait_for(lock, stop, limit, [] { return false; });
    if (stop.stop_requested()) return;
    executor.post([weak, generation] {
      std::shared_ptr<EncryptionSession*> self = weak.lock();
      if (!self) return;
      EncryptionSession& session = **self;
      if (session.loads_->isCurrent(generation) &&
          session.current().phase == EncryptionPhase::loading) {
        session.failLoad(kTimeoutMessage);
      }
    });
  });

  runThenOnMain<Outcome>(
      [keyring = workerKeyring(), chosen = storedDataDir(), options = options_,
       stillCurrent = currentCheck(generation)] {
        return resolveInitialPhase(*keyring, chosen, options, stillCurrent);
      },
      [generation](EncryptionSession& session, Outcome outcome) {
        session.applyInitialOutcome(generation, std::move(outcome));
      });
}

EncryptionSession::Outcome EncryptionSession::resolveInitialPhase(
    platform::SecureStorage& keyring, const std::optional<std::string>& chosenDir,
    const Options& options, const std::function<bool()>& stillCurrent) {
  try {
    auto reached = [&options](StartupStep step) {
      if (options.startupHook) options.startupHook(step);
    };
    reached(StartupStep::begin);
    const fs::path dir = storage::resolveDataDirectoryFrom(chosenDir);
    // A directory made by an older build (or copied in) may be readable by
    // every account; the library is not.
    storage::tightenDataDirectory(dir);
    crypto::KeyManager keys([dir] { return dir; }, keyring);
    EncryptionMigration migration(dir, options.migrationHook);
    migration.setBusyTimeout(options.busyTimeout);
    migration.rollbackRotationIfPending();
    migration.completeInterruptedEncryption();

    if (!keys.isInitialized()) {
      return Outcome::publishing(inPhase(migration.encryptedDatabaseExists()
                                             ? EncryptionPhase::orphanedDatabase
                                             : EncryptionPhase::needsSetup));
    }
    if (migration.plaintextDatabaseExists()) {
      return Outcome::failing(kPlainDatabaseWithHeaderMessage);
    }
    // The key becomes active on the main thread, and only if this decision is
    // still the current one.
    std::shared_ptr<MasterKey> key = keys.readCachedKey();
    if (!key) return Outcome::publishing(needsUnlock(keys.requiresKeyFile()));
    util::SecureBytes bytes(key->bytes().data(), key->bytes().size());
    key->destroy();
    key.reset();
    reached(StartupStep::rememberedKeyLoaded);
    std::string keyHex = util::toHex(bytes.data(), bytes.size());
    const bool opens = migration.canOpenWithKey(keyHex);
    util::secureWipe(keyHex);
    if (opens) {
      Outcome outcome;
      outcome.kind = Outcome::Kind::unlocked;
      outcome.keyBytes = std::move(bytes);
      outcome.dataDir = dir;
      return outcome;
    }
    logging::log(kCachedKeyFailedLogLine);
    if (stillCurrent()) keys.clearCache();
    Outcome outcome = Outcome::publishing(
        needsUnlock(keys.requiresKeyFile(), dbOpenFailureMessage(kCachedKeyFailedNotice)));
    outcome.clearKey = true;
    return outcome;
  } catch (const std::exception& e) {
    return Outcome::failing(kOpenFailedPrefix + describe(e));
  } catch (...) {
    return Outcome::failing(std::string(kOpenFailedPrefix) + "unknown error");
  }
}

void EncryptionSession::applyInitialOutcome(uint64_t generation, Outcome outcome) {
  if (!loads_->isCurrent(generation)) return;
  watchdog_.request_stop();
  switch (outcome.kind) {
    case Outcome::Kind::failLoad:
      failLoad(outcome.message);
      return;
    case Outcome::Kind::publish:
      if (outcome.clearKey) ActiveMasterKey::clear();
      publish(std::move(outcome.state));
      return;
    case Outcome::Kind::unlocked:
      ActiveMasterKey::set(std::make_shared<MasterKey>(std::move(*outcome.keyBytes)));
      // Needs the active key, so it waits until the key is set here.
      storage::AppSettingsFile::inDirectory(outcome.dataDir).migrateLegacyIfPresent();
      enterUnlocked();
      return;
  }
}

void EncryptionSession::rememberKey(
    uint64_t generation, std::shared_ptr<MasterKey> key,
    std::function<void(EncryptionSession&, std::exception_ptr)> then) {
  runThenOnMain<std::exception_ptr>(
      [keyring = workerKeyring(), key,
       stillCurrent = currentCheck(generation)]() -> std::exception_ptr {
        try {
          // There is one keyring entry for every directory: a result that has
          // been overtaken must not replace what the new directory remembers.
          if (!stillCurrent()) throw SessionStateException(kSupersededMessage);
          crypto::KeyManager([] { return fs::path(); }, *keyring).enableCache(*key);
          return nullptr;
        } catch (...) {
          return std::current_exception();
        }
      },
      [then = std::move(then)](EncryptionSession& session, std::exception_ptr error) {
        then(session, error);
      });
}

void EncryptionSession::unlock(crypto::Credentials credentials, bool remember, UnlockDone done) {
  // Derived, verified and tried on the database on a worker, without touching
  // the process-wide key: only the main thread makes it active, and only if
  // the directory it was checked against is still the session's.
  struct Result {
    UnlockStatus status = UnlockStatus::notInitialized;
    bool requiresKeyFile = false;
    std::optional<std::string> notice;
    std::optional<util::SecureBytes> keyBytes;
    fs::path dir;
    std::exception_ptr error;
  };
  const uint64_t generation = generation_;
  auto shared = std::make_shared<crypto::Credentials>(std::move(credentials));
  runThenOnMain<Result>(
      [keyring = workerKeyring(), shared, chosen = storedDataDir(),
       migrationHook = options_.migrationHook, credentialHook = options_.credentialHook,
       busyTimeout = options_.busyTimeout] {
        Result r;
        std::shared_ptr<MasterKey> key;
        try {
          r.dir = storage::resolveDataDirectoryFrom(chosen);
          const crypto::KeyManager keys([dir = r.dir] { return dir; }, *keyring);
          const std::optional<crypto::CryptoHeader> header = keys.readHeader();
          if (!header) return r;
          key = crypto::KeyManager::deriveKey(*shared, *header);
          if (credentialHook) credentialHook(CredentialStep::keyDerived);
          if (!crypto::KeyManager::verify(*key, *header)) {
            key->destroy();
            r.status = UnlockStatus::wrongCredentials;
            return r;
          }
          std::string keyHex = key->hex();
          bool opens = false;
          try {
            EncryptionMigration migration(r.dir, migrationHook);
            migration.setBusyTimeout(busyTimeout);
            opens = migration.canOpenWithKey(keyHex);
          } catch (...) {
            util::secureWipe(keyHex);
            throw;
          }
          util::secureWipe(keyHex);
          if (!opens) {
            key->destroy();
            r.status = UnlockStatus::dbError;
            r.requiresKeyFile = header->usesKeyFile;
            r.notice = dbOpenFailureMessage(kUnlockedButDatabaseFailedNotice);
            return r;
          }
          r.keyBytes.emplace(key->bytes().data(), key->bytes().size());
          key->destroy();
          r.status = UnlockStatus::success;
        } catch (...) {
          if (key) key->destroy();
          r.error = std::current_exception();
        }
        return r;
      },
      [generation, remember, done = std::move(done)](EncryptionSession& session, Result r) {
        auto finish = [&done](UnlockStatus status, std::exception_ptr error) {
          if (done) done(status, error);
        };
        if (!session.isCurrent(generation)) {
          finish(r.status, std::make_exception_ptr(SessionStateException(kSupersededMessage)));
          return;
        }
        if (r.error) {
          finish(r.status, r.error);
          return;
        }
        if (r.status == UnlockStatus::dbError) {
          ActiveMasterKey::clear();
          session.publish(needsUnlock(r.requiresKeyFile, r.notice));
        }
        if (r.status != UnlockStatus::success) {
          finish(r.status, nullptr);
          return;
        }
        auto key = std::make_shared<MasterKey>(std::move(*r.keyBytes));
        ActiveMasterKey::set(key);
        storage::AppSettingsFile::inDirectory(r.dir).migrateLegacyIfPresent();
        if (!remember) {
          session.enterUnlocked();
          finish(UnlockStatus::success, nullptr);
          return;
        }
        session.rememberKey(
            generation, key,
            [generation, done](EncryptionSession& session, std::exception_ptr error) {
              if (!session.isCurrent(generation)) {
                if (done) {
                  done(UnlockStatus::success,
                       std::make_exception_ptr(SessionStateException(kSupersededMessage)));
                }
                return;
              }
              if (error) {
                // A key the keyring refused to remember does not stay behind:
                // the user asked for both.
                ActiveMasterKey::clear();
              } else {
                session.enterUnlocked();
              }
              if (done) done(UnlockStatus::success, error);
            });
      });
}

void EncryptionSession::createPassphrase(crypto::Credentials credentials, bool remember,
                                         Done done) {
  struct Result {
    bool created = false;
    // The directory had a header by the time the new one was to be written.
    bool alreadySetUp = false;
    bool requiresKeyFile = false;
    bool reload = false;
    std::optional<util::SecureBytes> keyBytes;
    fs::path dir;
    std::exception_ptr error;
  };
  const uint64_t generation = generation_;
  auto shared = std::make_shared<crypto::Credentials>(std::move(credentials));
  runThenOnMain<Result>(
      [keyring = workerKeyring(), shared, chosen = storedDataDir(),
       migrationHook = options_.migrationHook, credentialHook = options_.credentialHook,
       busyTimeout = options_.busyTimeout, stillCurrent = currentCheck(generation)] {
        Result r;
        std::optional<EncryptionMigration> migration;
        std::shared_ptr<MasterKey> key;
        bool headerWritten = false;
        try {
          r.dir = storage::resolveDataDirectoryFrom(chosen);
          const crypto::KeyManager keys([dir = r.dir] { return dir; }, *keyring);
          migration.emplace(r.dir, migrationHook);
          migration->setBusyTimeout(busyTimeout);
          if (keys.isInitialized()) {
            r.alreadySetUp = true;
            r.requiresKeyFile = keys.requiresKeyFile();
            return r;
          }
          crypto::KeyAndHeader built = crypto::KeyManager::buildKeyAndHeader(*shared);
          key = built.key;
          if (credentialHook) credentialHook(CredentialStep::keyDerived);
          // Nothing is written into a directory the user has already left.
          if (!stillCurrent()) throw SessionStateException(kSupersededMessage);
          // Another instance of the program may have set the directory up
          // since the check above: its header, and the database it may have
          // encrypted under it, must survive.
          if (!keys.writeHeaderIfAbsent(built.header)) {
            key->destroy();
            r.alreadySetUp = true;
            r.requiresKeyFile = keys.requiresKeyFile();
            return r;
          }
          headerWritten = true;
          std::string keyHex = key->hex();
          try {
            migration->encryptPlainDatabase(keyHex);
          } catch (...) {
            util::secureWipe(keyHex);
            throw;
          }
          util::secureWipe(keyHex);
          r.keyBytes.emplace(key->bytes().data(), key->bytes().size());
          key->destroy();
          r.created = true;
        } catch (...) {
          r.error = std::current_exception();
          if (key) key->destroy();
          if (!headerWritten) return r;
          // A header left beside a plain database would lock the user out at
          // the next start. While the database is still plain (the copy was
          // not moved in), removing the new header returns the directory to
          // its state before this call; otherwise the database may already be
          // under the new key, the header must stay, and the start-up decision
          // (which finishes an interrupted encryption) takes over.
          try {
            const fs::path temp = fs::path(migration->databasePath().string() +
                                           EncryptionMigration::kEncryptTempSuffix);
            if (!migration->encryptedDatabaseExists() && !fs::exists(temp)) {
              fs::remove(migration->headerPath());
            } else {
              r.reload = true;
            }
          } catch (...) {
            r.reload = true;
          }
        }
        return r;
      },
      [generation, remember, done = std::move(done)](EncryptionSession& session, Result r) {
        auto finish = [&done](std::exception_ptr error) {
          if (done) done(error);
        };
        if (!session.isCurrent(generation)) {
          // Whatever was written stays in the directory the user left; the
          // passphrase just typed unlocks it there.
          finish(r.error ? r.error
                         : std::make_exception_ptr(SessionStateException(kSupersededMessage)));
          return;
        }
        if (r.alreadySetUp) {
          session.publish(needsUnlock(r.requiresKeyFile, kAlreadySetUpNotice));
          finish(std::make_exception_ptr(SessionStateException(kAlreadySetUpMessage)));
          return;
        }
        if (r.error) {
          if (r.reload) session.reload();
          finish(r.error);
          return;
        }
        auto key = std::make_shared<MasterKey>(std::move(*r.keyBytes));
        ActiveMasterKey::set(key);
        // Needs the active key, so it waits until the key is set here.
        storage::AppSettingsFile::inDirectory(r.dir).migrateLegacyIfPresent();
        if (!remember) {
          // The connection is discarded here too: any database object made
          // before the file was replaced must not survive into the session.
          session.enterUnlocked();
          finish(nullptr);
          return;
        }
        session.rememberKey(
            generation, key,
            [generation, done](EncryptionSession& session, std::exception_ptr error) {
              // The database is now under the new key, so a failure to
              // remember it must not send the user back to setup, where a
              // second passphrase would be refused anyway: it is reported, and
              // the session is unlocked.
              if (session.isCurrent(generation)) session.enterUnlocked();
              if (done) done(error);
            });
      });
}

void EncryptionSession::changePassphrase(crypto::Credentials credentials, Done done) {
  std::shared_ptr<MasterKey> oldKey = ActiveMasterKey::get();
  if (!oldKey || oldKey->isDestroyed()) {
    if (done) done(std::make_exception_ptr(SessionStateException(kChangeWhileLockedMessage)));
    return;
  }
  // Closed before the files are touched; reopened with the new key by the
  // next use. Until the change has ended, nothing may open the database again
  // or write the settings: such a write would land in a file that becomes the
  // rotation backup and is deleted, or be overwritten by the change's copy.
  deps_.databaseProvider.invalidate();
  // Released explicitly when the change reports back, whoever else still
  // holds a copy of the continuation.
  auto writesHeld = std::make_shared<std::optional<storage::WriteGate::Closure>>(
      storage::closeGate(deps_.databaseProvider.writeGate()));

  struct Result {
    std::exception_ptr error;
  };
  auto shared = std::make_shared<crypto::Credentials>(std::move(credentials));
  runThenOnMain<Result>(
      [keyring = workerKeyring(), shared, oldKey, chosen = storedDataDir(),
       migrationHook = options_.migrationHook, changeHook = options_.changeHook,
       credentialHook = options_.credentialHook, busyTimeout = options_.busyTimeout,
       stillCurrent = currentCheck(generation_)]() mutable {
        auto change = [&changeHook](PassphraseChangeStep s) {
          if (changeHook) changeHook(s);
        };
        Result r;
        util::SecureBytes oldBytes(oldKey->bytes().data(), oldKey->bytes().size());
        std::string oldHex;
        std::shared_ptr<MasterKey> newKey;
        bool committed = false;
        std::optional<EncryptionMigration> migration;
        try {
          oldHex = oldKey->hex();
          const fs::path dir = storage::resolveDataDirectoryFrom(chosen);
          crypto::KeyManager keys([dir] { return dir; }, *keyring);
          migration.emplace(dir, migrationHook);
          migration->setBusyTimeout(busyTimeout);
          storage::AppSettingsFile settingsFile = storage::AppSettingsFile::inDirectory(dir);
          const storage::SettingsMap settings = settingsFile.read();
          crypto::KeyAndHeader next = crypto::KeyManager::buildKeyAndHeader(*shared);
          newKey = next.key;
          if (credentialHook) credentialHook(CredentialStep::keyDerived);
          // A session that has ended (or started over) meanwhile gets no
          // change: nothing has been touched yet.
          if (!stillCurrent()) throw SessionStateException(kSupersededMessage);

          change(PassphraseChangeStep::reencryptDatabase);
          std::string newHex = newKey->hex();
          try {
            migration->reencryptDatabase(newHex, oldHex);
          } catch (...) {
            util::secureWipe(newHex);
            throw;
          }
          util::secureWipe(newHex);

          change(PassphraseChangeStep::commitNewKey);
          keys.commitNewKey(newKey, next.header);
          committed = true;

          change(PassphraseChangeStep::writeSettings);
          settingsFile.write(settings);

          // Proves the new key opens the re-keyed file the way the
          // application will, on a connection of this worker's own.
          change(PassphraseChangeStep::reopenDatabase);
          {
            storage::AppDatabase database(storage::openAppConnection(migration->databasePath()));
            database.allMaps();
            database.close();
          }

          change(PassphraseChangeStep::finalizeRotation);
          migration->finalizeRotation();
        } catch (...) {
          r.error = std::current_exception();
          bool complete = false;
          try {
            // Once the database backup is gone the change cannot be undone
            // and is in force; only the cleanup of the other backups failed.
            complete =
                committed && migration && !fs::exists(migration->databaseRotationBackupPath());
          } catch (...) {
          }
          if (complete) {
            logging::log("encryption: passphrase changed; leftover backups: " + describe(r.error));
            r.error = nullptr;
          } else {
            try {
              if (migration) migration->rollbackRotationIfPending();
            } catch (const std::exception& e) {
              // The next start runs the rollback again.
              logging::log(std::string("encryption: rollback after failed change failed (") +
                           e.what() + ")");
            }
            // Only the commit made the new key active; before it the old key
            // never left the slot, and a slot emptied meanwhile (the session
            // locked or ended) stays empty.
            if (committed && ActiveMasterKey::get() == newKey) {
              ActiveMasterKey::set(std::make_shared<MasterKey>(std::move(oldBytes)));
            }
            if (newKey) newKey->destroy();
          }
        }
        util::secureWipe(oldHex);
        return r;
      },
      [writesHeld, done = std::move(done)](EncryptionSession& session, Result r) {
        session.deps_.databaseProvider.invalidate();
        writesHeld->reset();
        if (done) done(r.error);
      });
}

void EncryptionSession::lock(Done done) {
  deps_.databaseProvider.invalidate();
  // The key is wiped at once; only the keyring, which may be slow to answer,
  // is left to the worker.
  ActiveMasterKey::clear();
  struct Result {
    bool requiresKeyFile = false;
    std::exception_ptr error;
  };
  runThenOnMain<Result>(
      [keyring = workerKeyring(), chosen = storedDataDir()] {
        Result r;
        try {
          const fs::path dir = storage::resolveDataDirectoryFrom(chosen);
          crypto::KeyManager keys([dir] { return dir; }, *keyring);
          keys.clearCache();
          r.requiresKeyFile = keys.requiresKeyFile();
        } catch (...) {
          r.error = std::current_exception();
        }
        return r;
      },
      [generation = generation_, done = std::move(done)](EncryptionSession& session, Result r) {
        if (session.isCurrent(generation)) session.publish(needsUnlock(r.requiresKeyFile));
        if (done) done(r.error);
      });
}

void EncryptionSession::setCacheEnabled(bool enabled, Done done) {
  struct Result {
    std::exception_ptr error;
  };
  // The key is the one active now; a key made active later is not stored
  // by this call.
  std::shared_ptr<MasterKey> key = enabled ? ActiveMasterKey::get() : nullptr;
  runThenOnMain<Result>(
      [keyring = workerKeyring(), key, enabled] {
        Result r;
        try {
          crypto::KeyManager keys([] { return fs::path(); }, *keyring);
          if (enabled) {
            if (key && !key->isDestroyed()) keys.enableCache(*key);
          } else {
            keys.clearCache();
          }
        } catch (...) {
          r.error = std::current_exception();
        }
        return r;
      },
      [done = std::move(done)](EncryptionSession&, Result r) {
        if (done) done(r.error);
      });
}

void EncryptionSession::readSecurityStatus(StatusDone done) {
  struct Result {
    SecurityStatus status;
    std::exception_ptr error;
  };
  runThenOnMain<Result>(
      [keyring = workerKeyring(), chosen = storedDataDir()] {
        Result r;
        try {
          crypto::KeyManager keys([] { return fs::path(); }, *keyring);
          r.status.cacheEnabled = keys.isCacheEnabled();
          r.status.hasPlainBackup =
              EncryptionMigration(storage::resolveDataDirectoryFrom(chosen)).hasBackup();
        } catch (...) {
          r.error = std::current_exception();
        }
        return r;
      },
      [done = std::move(done)](EncryptionSession&, Result r) {
        if (done) done(r.status, r.error);
      });
}

void EncryptionSession::deletePlainBackup(Done done) {
  struct Result {
    std::exception_ptr error;
  };
  runThenOnMain<Result>(
      [chosen = storedDataDir()] {
        Result r;
        try {
          EncryptionMigration(storage::resolveDataDirectoryFrom(chosen)).deleteBackup();
        } catch (...) {
          r.error = std::current_exception();
        }
        return r;
      },
      [done = std::move(done)](EncryptionSession&, Result r) {
        if (done) done(r.error);
      });
}

void EncryptionSession::discardOrphanedDatabase(Done done) {
  deps_.databaseProvider.invalidate();
  struct Result {
    std::exception_ptr error;
  };
  const uint64_t generation = generation_;
  runThenOnMain<Result>(
      [chosen = storedDataDir(), hook = options_.migrationHook] {
        Result r;
        try {
          EncryptionMigration(storage::resolveDataDirectoryFrom(chosen), hook)
              .deleteDatabaseFiles();
        } catch (...) {
          r.error = std::current_exception();
        }
        return r;
      },
      [generation, done = std::move(done)](EncryptionSession& session, Result r) {
        if (!session.isCurrent(generation)) {
          if (done) {
            done(r.error ? r.error
                         : std::make_exception_ptr(SessionStateException(kSupersededMessage)));
          }
          return;
        }
        if (!r.error) {
          ActiveMasterKey::clear();
          session.publish(inPhase(EncryptionPhase::needsSetup));
        }
        if (done) done(r.error);
      });
}

void EncryptionSession::switchDataDirectory(std::optional<std::string> path, Done done) {
  std::exception_ptr error;
  try {
    const std::string trimmed = util::trim(path.value_or(""));
    if (!trimmed.empty()) {
      deps_.dataSettings.save(trimmed);
    } else {
      deps_.dataSettings.reset();
    }
    deps_.databaseProvider.invalidate();
    reload();
  } catch (...) {
    error = std::current_exception();
  }
  if (done) done(error);
}

}  // namespace peltrix::security
