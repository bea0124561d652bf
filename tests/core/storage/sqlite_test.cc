// The SQLite wrapper: transactions, the statement cache and the few pieces of
// SQL text that cannot be parameters.
#include "core/storage/sqlite.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <type_traits>

#include "core/storage/storage_exceptions.h"
#include "storage_test_support.h"

namespace peltrix::storage {
namespace {

using test::queryInt;

// Every test starts on a fresh file keyed with kKeyA and holding the table t, whose INTEGER
// PRIMARY KEY gives rows ascending ids.
class SqliteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    connection_ = test::openRaw(dir_ / "wrapper.db");
    connection_.exec("CREATE TABLE t (id INTEGER PRIMARY KEY, v TEXT)");
  }
  std::int64_t rows() { return queryInt(connection_, "SELECT count(*) FROM t"); }

  testing::TempDir dir_;
  Connection connection_;
};

// The Transaction is destroyed during stack unwinding without commit(), which must roll back the
// insert and leave no transaction open.
TEST_F(SqliteTest, TransactionRollsBackWhenLeftByException) {
  try {
    Transaction transaction(connection_);
    connection_.exec("INSERT INTO t (v) VALUES ('a')");
    throw std::runtime_error("stop");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(rows(), 0);
  EXPECT_FALSE(connection_.inTransaction());
}

// The first inner Transaction ends without commit() and loses only its own row; the second commits
// into the still-open outer one, so the result is "outer" and "kept" but not "inner".
TEST_F(SqliteTest, NestedTransactionRollsBackOnlyItsOwnPart) {
  Transaction outer(connection_);
  connection_.exec("INSERT INTO t (v) VALUES ('outer')");
  {
    Transaction inner(connection_);
    connection_.exec("INSERT INTO t (v) VALUES ('inner')");
  }
  {
    Transaction inner(connection_);
    connection_.exec("INSERT INTO t (v) VALUES ('kept')");
    inner.commit();
  }
  outer.commit();
  EXPECT_EQ(test::queryStrings(connection_, "SELECT v FROM t ORDER BY id"),
            (std::vector<std::string>{"outer", "kept"}));
}

// A second lease on the same SQL, taken while the first is still stepping, has to be a separate
// statement; otherwise the outer loop would be reset. Outer rows are ids 1 and 2 ("a", "b") and
// the inner row is id 2 ("b"), which gives "ab" and "bb".
TEST_F(SqliteTest, CachedStatementCanBeUsedInsideItsOwnRowLoop) {
  connection_.exec("INSERT INTO t (v) VALUES ('a'), ('b')");
  const std::string sql = "SELECT v FROM t WHERE id >= ? ORDER BY id";
  std::vector<std::string> pairs;
  auto outer = connection_.cached(sql);
  outer->bindInt64(1, 1);
  while (outer->step()) {
    auto inner = connection_.cached(sql);
    inner->bindInt64(1, 2);
    while (inner->step()) pairs.push_back(outer->columnText(0) + inner->columnText(0));
  }
  EXPECT_EQ(pairs, (std::vector<std::string>{"ab", "bb"}));

  // Released leases leave the statement reset, with no old parameters.
  auto again = connection_.cached(sql);
  // In id >= NULL the comparison is NULL, so an unbound parameter matches no row; a row here would
  // mean the old binding had survived.
  EXPECT_FALSE(again->step());  // unbound parameter is NULL: no row
}

// A duplicate primary key reports both the primary code and the extended code; a syntax error is
// already thrown by prepare, before any step.
TEST_F(SqliteTest, ErrorsCarrySqliteCodes) {
  connection_.exec("CREATE TABLE u (id TEXT PRIMARY KEY)");
  connection_.exec("INSERT INTO u VALUES ('x')");
  try {
    connection_.exec("INSERT INTO u VALUES ('x')");
    FAIL();
  } catch (const DatabaseException& e) {
    EXPECT_EQ(e.code(), SQLITE_CONSTRAINT);
    EXPECT_EQ(e.extendedCode(), SQLITE_CONSTRAINT_PRIMARYKEY);
  }
  EXPECT_THROW(connection_.prepare("SELEC nonsense"), DatabaseException);
}

TEST_F(SqliteTest, TraceHookNeverSeesKeys) {
  std::vector<std::string> traced;
  connection_.setTraceHook([&](std::string_view sql) { traced.emplace_back(sql); });
  applyRawKey(connection_, test::kKeyB);  // a no-op re-key of an open file: no SQL at all
  attachEncrypted(connection_, dir_ / "b.db", "b", test::kKeyB);
  connection_.exec("PRAGMA b.key = \"x'" + std::string(test::kKeyB) + "'\"");
  connection_.exec("INSERT INTO t (v) VALUES ('visible')");
  connection_.setTraceHook({});

  ASSERT_EQ(traced.size(), 3u);
  for (const std::string& sql : traced) {
    EXPECT_EQ(sql.find(test::kKeyB), std::string::npos) << sql;
  }
  EXPECT_NE(traced.back().find("visible"), std::string::npos);
}

// A lease that has already stepped can still read its current row after close(); once closed, the
// connection refuses new leases with ConnectionClosedException.
TEST_F(SqliteTest, LeaseOutlivingCloseStaysUsable) {
  connection_.exec("INSERT INTO t (v) VALUES ('a')");
  {
    auto lease = connection_.cached("SELECT v FROM t");
    ASSERT_TRUE(lease->step());
    connection_.close();
    EXPECT_EQ(lease->columnText(0), "a");
  }
  EXPECT_FALSE(connection_.isOpen());
  EXPECT_THROW(connection_.cached("SELECT 1"), ConnectionClosedException);
}

// Upper-case hex is accepted and put out in lower case. Wrong lengths, a non-hex digit, quote
// characters and the empty string are all rejected with std::invalid_argument.
TEST(RawKeyLiteralTest, AcceptsOnlySixtyFourHexDigits) {
  EXPECT_EQ(rawKeyLiteral(std::string(64, 'A')).view(), "x'" + std::string(64, 'a') + "'");
  for (const std::string& bad : {std::string(63, 'a'), std::string(65, 'a'), std::string(64, 'g'),
                                 std::string(62, 'a') + "'\"", std::string()}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(rawKeyLiteral(bad), std::invalid_argument);
  }
}

// The literal is key material: it cannot be copied, only moved, and its bytes
// are overwritten, not just released.
TEST(RawKeyLiteralTest, IsAWipingTypeThatCannotBeCopied) {
  static_assert(std::is_same_v<decltype(rawKeyLiteral(std::string_view())), SecretText>);
  static_assert(!std::is_copy_constructible_v<SecretText>);
  static_assert(!std::is_copy_assignable_v<SecretText>);
  static_assert(std::is_nothrow_move_constructible_v<SecretText>);

  SecretText literal = rawKeyLiteral(test::kKeyB);
  const char* bytes = literal.c_str();
  const std::size_t size = literal.size();
  // 67 bytes are the "x'" prefix, the 64 hex digits and the closing quote.
  ASSERT_EQ(size, 67u);
  EXPECT_EQ(std::string_view(bytes, size), "x'" + std::string(test::kKeyB) + "'");

  // Moving hands over the one buffer; nothing is left in the source.
  SecretText moved = std::move(literal);
  // The same pointer shows the buffer was handed over, not copied, so no second copy of the key
  // exists.
  EXPECT_EQ(moved.c_str(), bytes);
  EXPECT_TRUE(literal.empty());  // NOLINT(bugprone-use-after-move): checked on purpose
  EXPECT_STREQ(literal.c_str(), "");

  // The buffer stays allocated after a wipe, so it can be looked at: all zero.
  moved.wipe();
  EXPECT_TRUE(moved.empty());
  EXPECT_EQ(moved.c_str(), bytes);
  // size + 1 bytes are checked, which covers the terminating zero as well.
  EXPECT_TRUE(std::all_of(bytes, bytes + size + 1, [](char c) { return c == 0; }));
}

// The apostrophe in the file name checks that attachEncrypted quotes the path. A schema name
// carrying SQL is rejected with std::invalid_argument, and quoteSqlText doubles every quote and
// wraps the result in quotes.
TEST_F(SqliteTest, AttachedCopyIsEncryptedUnderTheGivenKeyWhateverItsPath) {
  const std::filesystem::path other = dir_ / "it's here.db";
  attachEncrypted(connection_, other, "other", test::kKeyB);
  connection_.exec("CREATE TABLE other.w (x)");
  connection_.exec("INSERT INTO other.w VALUES ('attached')");
  connection_.exec("DETACH DATABASE other");

  Connection reopened = test::openRaw(other, test::kKeyB);
  EXPECT_EQ(test::queryStrings(reopened, "SELECT x FROM w"), std::vector<std::string>{"attached"});
  Connection wrong = test::openRaw(other, test::kKeyA);
  // Opening with the wrong key does not fail by itself; the first read of the file does.
  EXPECT_THROW(wrong.exec("SELECT count(*) FROM sqlite_master"), DatabaseException);
  EXPECT_THROW(attachEncrypted(connection_, other, "x; DROP TABLE t", test::kKeyB),
               std::invalid_argument);
  EXPECT_EQ(quoteSqlText("a'b''c"), "'a''b''''c'");
}

}  // namespace
}  // namespace peltrix::storage
