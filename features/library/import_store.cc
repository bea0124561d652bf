#include "features/library/import_store.h"

#include <sqlite3.h>

#include <atomic>
#include <memory>

#include "core/storage/database.h"
#include "core/util/errors.h"

namespace peltrix::library {

namespace {

// How many SQLite virtual-machine steps run between two looks at the cancel
// flag: often enough to stop a large map within a few milliseconds.
constexpr int kStepsBetweenCancelChecks = 1000;
// As long as the application's own connection waits for a locked database.
constexpr int kBusyWaitMs = 30000;
constexpr int kBusyPollMs = 10;

// Makes a connection give up as soon as the flag is set: a running statement
// is interrupted (which rolls its transaction back), a wait for another
// connection's lock ends instead of sleeping out the busy timeout, and a
// commit turns into a rollback (a small map may run to its end between two
// progress checks).
class CancelHooks {
 public:
  // `stopped` is set when the hooks stop work because of the flag.
  CancelHooks(sqlite3* db, state::CancelFlag cancel, bool& stopped)
      : db_(db), cancel_(std::move(cancel)), stopped_(stopped) {
    sqlite3_progress_handler(db_, kStepsBetweenCancelChecks, &CancelHooks::onProgress, this);
    sqlite3_busy_handler(db_, &CancelHooks::onBusy, this);
    sqlite3_commit_hook(db_, &CancelHooks::onCommit, this);
  }
  ~CancelHooks() {
    sqlite3_progress_handler(db_, 0, nullptr, nullptr);
    sqlite3_busy_handler(db_, nullptr, nullptr);
    sqlite3_commit_hook(db_, nullptr, nullptr);
  }
  CancelHooks(const CancelHooks&) = delete;
  CancelHooks& operator=(const CancelHooks&) = delete;

 private:
  bool stopForCancel() {
    if (!cancel_ || !cancel_->load()) return false;
    stopped_ = true;
    return true;
  }

  static int onProgress(void* self) {
    return static_cast<CancelHooks*>(self)->stopForCancel() ? 1 : 0;
  }

  static int onCommit(void* self) {
    return static_cast<CancelHooks*>(self)->stopForCancel() ? 1 : 0;
  }

  static int onBusy(void* self, int attempts) {
    if (static_cast<CancelHooks*>(self)->stopForCancel()) return 0;
    if (attempts * kBusyPollMs >= kBusyWaitMs) return 0;
    sqlite3_sleep(kBusyPollMs);
    return 1;
  }

  sqlite3* db_;
  state::CancelFlag cancel_;
  bool& stopped_;
};

}  // namespace

ImportOutcome storeImport(const ParsedImport& parsed, const ConnectionOpener& open,
                          const state::CancelFlag& cancel,
                          const std::function<void(const ImportProgress&)>& progress) {
  ImportOutcome outcome;
  if (parsed.failure) {
    outcome.message = *parsed.failure;
    return outcome;
  }
  auto cancelled = [&cancel] { return cancel && cancel->load(); };
  // Set when the cancel, not the database, ended a statement or a wait.
  bool stoppedByCancel = false;
  try {
    if (cancelled()) {
      outcome.cancelled = true;
    } else {
      // Closed at the end of this scope, also when a write fails: whatever a
      // failed or interrupted transaction left open is discarded with it.
      storage::AppDatabase database(open());
      CancelHooks hooks(database.connection().handle(), cancel, stoppedByCancel);
      for (const models::MindMap& map : parsed.maps) {
        if (cancelled()) {
          outcome.cancelled = true;
          break;
        }
        if (progress) progress({outcome.saved.size(), parsed.maps.size()});
        database.saveMindMap(map);
        outcome.saved.push_back({map.id, map.title});
      }
    }
  } catch (...) {
    // A statement the cancel interrupted reports itself as a failure; the
    // cancel is what happened. Any other failure is reported as it is.
    if (stoppedByCancel) {
      outcome.cancelled = true;
    } else {
      outcome.message = kImportFailedPrefix + util::describeCurrentException();
      return outcome;
    }
  }
  if (outcome.cancelled) {
    outcome.message = kImportCancelled;
    return outcome;
  }
  outcome.succeeded = true;
  outcome.message = importedMessage(outcome.saved, parsed.fileName);
  return outcome;
}

}  // namespace peltrix::library
