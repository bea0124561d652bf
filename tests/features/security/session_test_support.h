// A data directory with an encryption session over it, driven headless: the
// main thread is a queue the test drains while it waits for results.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/crypto/key_manager.h"
#include "core/crypto/master_key.h"
#include "core/platform/preferences.h"
#include "core/state/main_thread.h"
#include "core/storage/app_settings.h"
#include "core/storage/data_settings_provider.h"
#include "core/storage/database_provider.h"
#include "features/security/encryption_session.h"
#include "support/fake_secure_storage.h"
#include "support/map_generator.h"
#include "support/temp_dir.h"

namespace peltrix::security::testsupport {

namespace fs = std::filesystem;

// Copies each character into one byte, in order; credentials uses it to turn a key-file text into
// the bytes Credentials takes.
inline std::vector<std::uint8_t> bytesOf(const std::string& text) {
  return {text.begin(), text.end()};
}

// Holds a worker at a hook until the test lets it go. Hooks hold it through a
// shared pointer, so a worker that outlives the test's own reference keeps it
// valid; a test can watch it expire to know the worker is gone.
class WorkerHold {
 public:
  // Blocks the calling worker until release(); later calls pass straight
  // through once released.
  void wait() {
    std::unique_lock lock(mutex_);
    // The arrival is counted and announced before blocking, so waitUntilReached sees it while this
    // worker is still held; calls made after release() are counted too.
    ++reached_;
    changed_.notify_all();
    changed_.wait(lock, [&] { return released_; });
  }
  // Counts add up over the hold's life, so times = 2 waits for the second arrival overall; returns
  // false if that has not happened within 60 seconds.
  bool waitUntilReached(int times = 1) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(60), [&] { return reached_ >= times; });
  }
  // released_ never goes back to false, so one release() frees every current and later waiter, and
  // a hold cannot be armed again.
  void release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }
  int reached() const {
    std::lock_guard lock(mutex_);
    return reached_;
  }

  template <typename Step>
  static std::function<void(Step)> at(std::shared_ptr<WorkerHold> hold, Step step) {
    // Only the matching step blocks; any other step returns without touching the hold or its
    // count.
    return [hold, step](Step reached) {
      if (reached == step) hold->wait();
    };
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  // Incremented on every wait(), whether or not the hold was already released.
  int reached_ = 0;
  bool released_ = false;
};

// Owns the temporary data directory and every dependency an EncryptionSession needs; the session
// gets references to them in start(), so they must outlive it.
class SessionHarness {
 public:
  // dataDir_ is built from temp_, which works only because temp_ is declared before it; the
  // directory name holds an apostrophe and a space.
  SessionHarness() : dataDir_(temp_.path() / "it's data") {
    fs::create_directories(dataDir_);
    preferences_.setString(storage::kDataDirPreference, dataDir_.string());
  }
  ~SessionHarness() {
    // The session goes first; one drain then runs the main-thread work still queued, and the
    // process-wide master key is cleared so the next test starts without it.
    session_.reset();
    drainFor(std::chrono::milliseconds(0));
    crypto::ActiveMasterKey::clear();
  }

  const fs::path& dataDir() const { return dataDir_; }
  fs::path file(const std::string& name) const { return dataDir_ / name; }
  testing::FakeSecureStorage& keyring() { return keyring_; }
  platform::MemoryPreferencesStore& preferences() { return preferences_; }
  storage::DatabaseProvider& provider() { return provider_; }
  const fs::path& tempRoot() const { return temp_.path(); }
  state::Executor& mainThread() { return main_; }

  // A new session, as at a start of the program; waits for its decision.
  // Nothing survives from the "previous process" but the files.
  EncryptionSession& start(EncryptionSession::Options options = {}, bool settle = true) {
    // The old session is destroyed before the shared provider is invalidated and the process-wide
    // key cleared, so the new one starts with neither from the old run.
    session_.reset();
    provider_.invalidate();
    crypto::ActiveMasterKey::clear();
    session_ = std::make_unique<EncryptionSession>(
        EncryptionSession::Dependencies{main_, preferences_, keyring_, provider_, dataSettings_},
        std::move(options));
    // With settle false the caller sees the session still in its loading phase; otherwise start
    // returns once the phase has left loading.
    if (settle) settleLoading();
    return *session_;
  }
  EncryptionSession& session() { return *session_; }
  void stop() { session_.reset(); }

  EncryptionPhase phase() const { return session_->current().phase; }

  // Runs main-thread work until `done` holds; fails the test after a minute.
  bool waitUntil(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (true) {
      // Draining before each check runs the callbacks posted to the main thread; a timeout is a
      // non-fatal failure, so callers must still check the returned false.
      main_.drain();
      if (done()) return true;
      if (std::chrono::steady_clock::now() > deadline) {
        ADD_FAILURE() << "timed out waiting";
        return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  void drainFor(std::chrono::milliseconds time) {
    const auto end = std::chrono::steady_clock::now() + time;
    // A do-while drains at least once, which is what a zero duration in the destructor relies on.
    do {
      main_.drain();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    } while (std::chrono::steady_clock::now() < end);
  }
  void settleLoading() {
    waitUntil([&] { return phase() != EncryptionPhase::loading; });
  }

  crypto::UnlockStatus unlock(const std::string& passphrase,
                              std::optional<std::string> keyFile = std::nullopt,
                              bool remember = false, std::exception_ptr* error = nullptr) {
    bool finished = false;
    crypto::UnlockStatus result{};
    std::exception_ptr failure;
    session_->unlock(credentials(passphrase, keyFile), remember,
                     [&](crypto::UnlockStatus status, std::exception_ptr e) {
                       result = status;
                       failure = e;
                       finished = true;
                     });
    waitUntil([&] { return finished; });
    // With no error pointer a failure is rethrown into the test; with one, the caller gets both
    // the status and the exception.
    if (error != nullptr) {
      *error = failure;
    } else if (failure) {
      std::rethrow_exception(failure);
    }
    return result;
  }

  std::exception_ptr createPassphrase(const std::string& passphrase,
                                      std::optional<std::string> keyFile = std::nullopt,
                                      bool remember = false) {
    // A null result means success, which is why tests wrap these calls in ASSERT_FALSE.
    return await([&](EncryptionSession::Done done) {
      session_->createPassphrase(credentials(passphrase, keyFile), remember, std::move(done));
    });
  }
  std::exception_ptr changePassphrase(const std::string& passphrase,
                                      std::optional<std::string> keyFile = std::nullopt) {
    return await([&](EncryptionSession::Done done) {
      session_->changePassphrase(credentials(passphrase, keyFile), std::move(done));
    });
  }
  std::exception_ptr lock() {
    return await([&](EncryptionSession::Done done) { session_->lock(std::move(done)); });
  }
  std::exception_ptr await(const std::function<void(EncryptionSession::Done)>& call) {
    bool finished = false;
    std::exception_ptr failure;
    // The callback the call receives records the exception and marks the call finished; waitUntil
    // then drains the main thread until it has run.
    call([&](std::exception_ptr e) {
      failure = e;
      finished = true;
    });
    waitUntil([&] { return finished; });
    return failure;
  }

  // Content that must survive every operation.
  void addMaps() {
    // Two generated maps, seeds 1 and 2, are saved through the provider and their ids remembered
    // for expectedMapIds.
    for (std::uint32_t seed : {1u, 2u}) {
      models::MindMap map = testing::generateMap(40, seed);
      provider_.get()->saveMindMap(map);
      mapIds_.push_back(map.id);
    }
  }
  std::vector<std::string> storedMapIds() {
    std::vector<std::string> ids;
    for (const storage::DbMap& map : provider_.get()->allMaps()) ids.push_back(map.id);
    // Both id lists are sorted, so the comparison ignores the order in which allMaps returns maps.
    std::sort(ids.begin(), ids.end());
    return ids;
  }
  std::vector<std::string> expectedMapIds() const {
    std::vector<std::string> ids = mapIds_;
    std::sort(ids.begin(), ids.end());
    return ids;
  }

  void writeSettings(const storage::SettingsMap& settings) {
    // A failed ASSERT here returns only from this helper; the test goes on unless it checks
    // HasFatalFailure.
    ASSERT_TRUE(storage::AppSettingsFile::inDirectory(dataDir_).write(settings));
  }
  storage::SettingsMap readSettings() const {
    return storage::AppSettingsFile::inDirectory(dataDir_).read();
  }

  static crypto::Credentials credentials(const std::string& passphrase,
                                         const std::optional<std::string>& keyFile) {
    // Without a key file the passphrase alone forms the credentials; with one, the key-file text
    // is used as its bytes.
    if (!keyFile) return crypto::Credentials(passphrase);
    std::vector<std::uint8_t> bytes = bytesOf(*keyFile);
    return crypto::Credentials(passphrase, std::span<const std::uint8_t>(bytes));
  }

 private:
  testing::TempDir temp_;
  fs::path dataDir_;
  platform::MemoryPreferencesStore preferences_;
  testing::FakeSecureStorage keyring_;
  // provider_ and dataSettings_ are built from preferences_, so it must stay declared above them.
  storage::DatabaseProvider provider_{preferences_};
  storage::DataSettingsNotifier dataSettings_{preferences_};
  state::QueueExecutor main_;
  std::unique_ptr<EncryptionSession> session_;
  // Ids saved by addMaps, in the order they were added.
  std::vector<std::string> mapIds_;
};

}  // namespace peltrix::security::testsupport
