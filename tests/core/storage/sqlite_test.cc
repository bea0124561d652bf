// The SQLite wrapper: transactions, the statement cache and the few pieces of
// SQL text that cannot be parameters.
#include "core/storage/sqlite.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "core/storage/storage_exceptions.h"
#include "storage_test_support.h"

namespace peltrix::storage {
namespace {

using test::queryInt;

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
  EXPECT_FALSE(again->step());  // unbound parameter is NULL: no row
}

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
  applyRawKey(connection_, test::kKeyB);  // a no-op re-key of an open file
  connection_.exec("ATTACH DATABASE " + quoteSqlText((dir_ / "b.db").string()) + " AS b KEY " +
                   rawKeyLiteral(test::kKeyB));
  connection_.exec("INSERT INTO t (v) VALUES ('visible')");
  connection_.setTraceHook({});

  ASSERT_EQ(traced.size(), 3u);
  for (const std::string& sql : traced) {
    EXPECT_EQ(sql.find(test::kKeyB), std::string::npos) << sql;
  }
  EXPECT_NE(traced.back().find("visible"), std::string::npos);
}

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

TEST(RawKeyLiteralTest, AcceptsOnlySixtyFourHexDigits) {
  EXPECT_EQ(rawKeyLiteral(std::string(64, 'A')), "\"x'" + std::string(64, 'a') + "'\"");
  for (const std::string& bad : {std::string(63, 'a'), std::string(65, 'a'), std::string(64, 'g'),
                                 std::string(62, 'a') + "'\"", std::string()}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(rawKeyLiteral(bad), std::invalid_argument);
  }
}

TEST_F(SqliteTest, QuotedPathWithQuoteWorksInAttach) {
  std::filesystem::path other = dir_ / "it's here.db";
  connection_.exec("ATTACH DATABASE " + quoteSqlText(other.string()) + " AS other KEY " +
                   rawKeyLiteral(test::kKeyB));
  connection_.exec("CREATE TABLE other.w (x)");
  connection_.exec("DETACH DATABASE other");
  EXPECT_TRUE(std::filesystem::exists(other));
  EXPECT_EQ(quoteSqlText("a'b''c"), "'a''b''''c'");
}

}  // namespace
}  // namespace peltrix::storage
