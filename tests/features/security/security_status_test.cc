// What the Security tab reads and deletes through the session: the keyring
// entry and the plain backup that the first encryption of an older build's
// database leaves behind.
#include <gtest/gtest.h>

#include "core/storage/encryption_migration.h"
#include "core/storage/sqlite.h"
#include "core/storage/tables.h"
#include "session_test_support.h"

namespace peltrix::security {
namespace {

namespace fs = std::filesystem;
using testsupport::SessionHarness;

constexpr const char* kPassphrase = "status passphrase 7";

struct Read {
  SecurityStatus status;
  std::exception_ptr error;
};

Read readStatus(SessionHarness& h) {
  bool finished = false;
  Read read;
  h.session().readSecurityStatus([&](SecurityStatus status, std::exception_ptr error) {
    read = {status, error};
    finished = true;
  });
  h.waitUntil([&] { return finished; });
  return read;
}

TEST(SecurityStatusTest, FollowsTheKeyringEntryAndThePlainBackup) {
  SessionHarness h;
  {
    // A plain database as an older build left it.
    storage::Connection plain = storage::Connection::open(h.file("peltrix.db"));
    storage::Schema::migrate(plain);
  }
  h.start();
  ASSERT_EQ(h.phase(), EncryptionPhase::needsSetup);
  ASSERT_FALSE(h.createPassphrase(kPassphrase, std::nullopt, /*remember=*/true));
  const fs::path backup = h.file("peltrix.db.plain.bak");
  ASSERT_TRUE(storage::EncryptionMigration::isPlainDatabaseFile(backup));

  Read read = readStatus(h);
  ASSERT_FALSE(read.error);
  EXPECT_TRUE(read.status.cacheEnabled);
  EXPECT_TRUE(read.status.hasPlainBackup);

  ASSERT_FALSE(h.await([&](auto done) { h.session().setCacheEnabled(false, std::move(done)); }));
  read = readStatus(h);
  EXPECT_FALSE(read.status.cacheEnabled);
  EXPECT_TRUE(h.keyring().entries().empty());
  EXPECT_TRUE(read.status.hasPlainBackup);

  ASSERT_FALSE(h.await([&](auto done) { h.session().deletePlainBackup(std::move(done)); }));
  EXPECT_FALSE(fs::exists(backup));
  EXPECT_TRUE(fs::exists(h.file("peltrix.db"))) << "only the backup goes";
  read = readStatus(h);
  EXPECT_FALSE(read.status.hasPlainBackup);

  ASSERT_FALSE(h.await([&](auto done) { h.session().setCacheEnabled(true, std::move(done)); }));
  EXPECT_TRUE(readStatus(h).status.cacheEnabled);
  EXPECT_EQ(h.keyring().entries().size(), 1u);
}

}  // namespace
}  // namespace peltrix::security
