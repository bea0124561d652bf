#include "features/security/change_passphrase.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "core/storage/database.h"
#include "core/storage/database_provider.h"
#include "core/storage/storage_exceptions.h"
#include "session_test_support.h"

namespace peltrix::security {
namespace {

using crypto::UnlockStatus;
using testsupport::SessionHarness;

constexpr const char* kOld = "old passphrase 1";
constexpr const char* kNew = "new passphrase 2";

// Stores small maps one transaction at a time on a connection of its own, on
// its own thread, the way an import does, until it is asked to stop.
class BackgroundImport {
 public:
  BackgroundImport(storage::BackgroundWriters& writers, std::filesystem::path databaseFile) {
    auto cancel = state::makeCancelFlag();
    auto lease = writers.begin([cancel] { cancel->store(true); });
    thread_ = std::thread([this, cancel, lease, databaseFile]() mutable {
      try {
        storage::AppDatabase database(storage::openAppConnection(databaseFile));
        for (std::uint32_t seed = 1000; !cancel->load(); ++seed) {
          models::MindMap map = testing::generateMap(6, seed);
          database.saveMindMap(map);
          std::lock_guard lock(mutex_);
          saved_.push_back(map.id);
        }
        database.close();
      } catch (const std::exception& e) {
        std::lock_guard lock(mutex_);
        failure_ = e.what();
      }
      closed_ = true;
      lease.reset();
    });
  }
  ~BackgroundImport() { thread_.join(); }

  std::vector<std::string> saved() const {
    std::lock_guard lock(mutex_);
    return saved_;
  }
  std::string failure() const {
    std::lock_guard lock(mutex_);
    return failure_;
  }
  bool closed() const { return closed_; }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> saved_;
  std::string failure_;
  std::atomic<bool> closed_{false};
  std::thread thread_;
};

class PassphraseChangeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    h_.start();
    ASSERT_FALSE(h_.createPassphrase(kOld));
    h_.addMaps();
  }

  struct Run {
    bool finished = false;
    std::exception_ptr error;
    std::vector<PassphraseChangeStage> stages;
  };

  void change(Run& run, const std::string& passphrase,
              const std::function<void(PassphraseChangeStage)>& onStage = {}) {
    PassphraseChange::run(
        {h_.session(), h_.provider().writeGate(), writers_},
        SessionHarness::credentials(passphrase, std::nullopt),
        [&run, onStage](PassphraseChangeStage stage) {
          run.stages.push_back(stage);
          if (onStage) onStage(stage);
        },
        [&run](std::exception_ptr error) {
          run.error = error;
          run.finished = true;
        });
  }

  std::vector<std::string> sorted(std::vector<std::string> ids) {
    std::sort(ids.begin(), ids.end());
    return ids;
  }

  SessionHarness h_;
  storage::BackgroundWriters writers_{h_.mainThread()};
};

// An import writing on its own connection would write under the old key into
// the file the change replaces: the change stops it, waits until its
// connection is closed, and only then re-keys; every map it stored before the
// stop is kept under the new key.
TEST_F(PassphraseChangeTest, StopsARunningImportBeforeReKeyingAndKeepsWhatItStored) {
  BackgroundImport import(writers_, h_.file("peltrix.db"));
  ASSERT_TRUE(
      h_.waitUntil([&] { return import.saved().size() >= 2 || !import.failure().empty(); }));
  ASSERT_EQ(import.failure(), "");

  Run run;
  bool importClosedAtReKey = false;
  change(run, kNew, [&](PassphraseChangeStage stage) {
    if (stage == PassphraseChangeStage::reencrypting) importClosedAtReKey = import.closed();
  });
  ASSERT_TRUE(h_.waitUntil([&] { return run.finished; }));

  ASSERT_FALSE(run.error);
  EXPECT_EQ(run.stages, (std::vector{PassphraseChangeStage::stoppingWriters,
                                     PassphraseChangeStage::reencrypting}));
  EXPECT_TRUE(importClosedAtReKey);
  EXPECT_EQ(import.failure(), "");

  std::vector<std::string> expected = h_.expectedMapIds();
  for (const std::string& id : import.saved()) expected.push_back(id);
  EXPECT_EQ(h_.storedMapIds(), sorted(expected));

  h_.start();
  EXPECT_EQ(h_.unlock(kOld), UnlockStatus::wrongCredentials);
  EXPECT_EQ(h_.unlock(kNew), UnlockStatus::success);
  EXPECT_EQ(h_.storedMapIds(), sorted(expected));
}

// While the files are being re-keyed nothing may start writing: neither a new
// import nor the application's own connection. Both work again afterwards.
TEST_F(PassphraseChangeTest, NoWriterStartsWhileTheFilesAreReKeyed) {
  auto hold = std::make_shared<testsupport::WorkerHold>();
  EncryptionSession::Options options;
  options.changeHook = testsupport::WorkerHold::at(hold, PassphraseChangeStep::reencryptDatabase);
  h_.start(options);
  ASSERT_EQ(h_.unlock(kOld), UnlockStatus::success);

  Run run;
  change(run, kNew);
  ASSERT_TRUE(h_.waitUntil([&] { return hold->reached() >= 1; }));
  EXPECT_EQ(run.stages, std::vector{PassphraseChangeStage::reencrypting});
  EXPECT_THROW((void)writers_.begin({}), storage::WritesSuspendedException);
  EXPECT_THROW(h_.provider().get()->allMaps(), storage::WritesSuspendedException);
  hold->release();
  ASSERT_TRUE(h_.waitUntil([&] { return run.finished; }));
  ASSERT_FALSE(run.error);

  EXPECT_NO_THROW((void)writers_.begin({}));
  EXPECT_EQ(h_.storedMapIds(), h_.expectedMapIds());
}

// A change that fails at any step leaves the old passphrase working, every map
// in place, and writing possible again.
TEST_F(PassphraseChangeTest, AFailureHalfWayLeavesTheOldPassphraseWorking) {
  for (PassphraseChangeStep failing :
       {PassphraseChangeStep::reencryptDatabase, PassphraseChangeStep::commitNewKey,
        PassphraseChangeStep::writeSettings, PassphraseChangeStep::reopenDatabase}) {
    SCOPED_TRACE(static_cast<int>(failing));
    EncryptionSession::Options options;
    options.changeHook = [failing](PassphraseChangeStep step) {
      if (step == failing) throw std::runtime_error("disk full");
    };
    h_.start(options);
    ASSERT_EQ(h_.unlock(kOld), UnlockStatus::success);

    Run run;
    change(run, kNew);
    ASSERT_TRUE(h_.waitUntil([&] { return run.finished; }));
    ASSERT_TRUE(run.error);
    EXPECT_EQ(h_.phase(), EncryptionPhase::unlocked);
    EXPECT_EQ(h_.storedMapIds(), h_.expectedMapIds()) << "usable at once, under the old key";
    EXPECT_NO_THROW((void)writers_.begin({}));

    h_.start();
    EXPECT_EQ(h_.unlock(kNew), UnlockStatus::wrongCredentials);
    EXPECT_EQ(h_.unlock(kOld), UnlockStatus::success);
    EXPECT_EQ(h_.storedMapIds(), h_.expectedMapIds());
  }
}

}  // namespace
}  // namespace peltrix::security
