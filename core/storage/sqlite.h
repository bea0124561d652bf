// A thin RAII layer over the SQLite C API (the SQLCipher build): connections,
// prepared statements with a per-connection cache keyed by SQL text, and
// transactions that roll back unless committed. Every failure becomes a
// DatabaseException carrying SQLite's code and message.
#pragma once

#include <chrono>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace peltrix::storage {

using Blob = std::vector<std::uint8_t>;

class SecretText;

// One prepared statement. Parameter indexes are 1-based, column indexes
// 0-based, as in SQLite.
class Statement {
 public:
  Statement() = default;
  Statement(sqlite3* db, std::string_view sql);
  ~Statement();
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  void bindNull(int index);
  void bindInt64(int index, std::int64_t value);
  void bindDouble(int index, double value);
  // The text and blob are copied, so temporaries may be passed.
  void bindText(int index, std::string_view value);
  // Bound without a copy: `value` must stay alive (and unchanged) until the
  // statement is reset, finalised or rebound. For key material.
  void bindSecretText(int index, const SecretText& value);
  void bindBlob(int index, const Blob& value);
  int parameterCount() const;

  // Advances to the next row: true while a row is available, false when done.
  bool step();
  // Runs a statement that returns no rows to completion.
  void run();
  // Makes the statement ready to run again and clears its parameters.
  void reset() noexcept;

  int columnCount() const;
  bool isNull(int column) const;
  std::int64_t columnInt64(int column) const;
  double columnDouble(int column) const;
  std::string columnText(int column) const;
  // Valid until the next step, reset or column conversion of this column.
  std::string_view columnTextView(int column) const;
  Blob columnBlob(int column) const;

  std::string sql() const;
  sqlite3_stmt* handle() const { return stmt_; }

 private:
  [[noreturn]] void fail(int rc) const;
  void check(int rc) const;

  sqlite3_stmt* stmt_ = nullptr;
};

class Connection;

struct CachedStatement;

// Borrowed use of a cached statement; resets it when the borrow ends so the
// next user starts clean. If the cached statement is already borrowed (a
// query issued from inside another one's row loop) a private statement is
// prepared instead. A borrow that outlives its connection's close() keeps
// the statement valid until it ends; SQLite releases the handle after that.
class StatementLease {
 public:
  ~StatementLease();
  StatementLease(StatementLease&& other) noexcept;
  StatementLease(const StatementLease&) = delete;
  StatementLease& operator=(const StatementLease&) = delete;
  StatementLease& operator=(StatementLease&&) = delete;

  Statement& operator*() { return *statement_; }
  Statement* operator->() { return statement_; }

 private:
  friend class Connection;
  explicit StatementLease(std::shared_ptr<CachedStatement> cached);
  explicit StatementLease(Statement&& own);

  std::shared_ptr<CachedStatement> cached_;
  std::unique_ptr<Statement> own_;
  Statement* statement_ = nullptr;
};

// One database connection. Move-only; closing finalises every cached
// statement first so the handle is really released.
class Connection {
 public:
  enum class OpenMode { kReadWriteCreate, kReadWrite, kReadOnly };

  static Connection open(const std::filesystem::path& file,
                         OpenMode mode = OpenMode::kReadWriteCreate);
  static Connection openInMemory();

  Connection();
  ~Connection();
  Connection(Connection&&) noexcept;
  Connection& operator=(Connection&&) noexcept;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  bool isOpen() const;
  void close() noexcept;

  // Runs one or more statements that take no parameters; rows are ignored.
  void exec(std::string_view sql);
  // A fresh statement owned by the caller.
  Statement prepare(std::string_view sql);
  // The cached statement for this SQL text, prepared on first use.
  StatementLease cached(std::string_view sql);

  // Rows changed by the last INSERT, UPDATE or DELETE.
  std::int64_t changes() const;
  bool inTransaction() const;
  std::filesystem::path filePath() const;

  // Called with the expanded text of every statement as it starts; pass an
  // empty function to stop. For diagnostics and tests.
  void setTraceHook(std::function<void(std::string_view)> hook);

  sqlite3* handle() const;

 private:
  friend class Transaction;
  struct State;
  explicit Connection(std::unique_ptr<State> state);
  State& state() const;

  std::unique_ptr<State> state_;
};

// Scope of a transaction: BEGIN IMMEDIATE on a connection in autocommit mode,
// a savepoint inside an outer transaction. Rolls back when the scope ends
// without commit(), including when an exception leaves it.
class Transaction {
 public:
  explicit Transaction(Connection& connection);
  ~Transaction();
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;

  void commit();

 private:
  void rollback() noexcept;

  Connection& connection_;
  std::string savepoint_;  // empty for an outermost transaction
  bool done_ = false;
};

// Text that carries key material: made in one buffer of its final size (so
// no reallocation leaves a copy behind), never copied, and wiped when it goes
// away. Key material never travels in SQL text: SQL is copied by SQLite's
// parser and by the statement it prepares, into memory that is freed without
// being wiped.
class SecretText {
 public:
  SecretText() = default;
  SecretText(SecretText&& other) noexcept;
  SecretText& operator=(SecretText&& other) noexcept;
  SecretText(const SecretText&) = delete;
  SecretText& operator=(const SecretText&) = delete;
  ~SecretText() { wipe(); }

  // NUL-terminated.
  const char* c_str() const;
  std::string_view view() const { return {c_str(), size_}; }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  // Overwrites the text with zeros; the buffer stays allocated (and zero)
  // until the object goes, and the text reads as empty.
  void wipe();

 private:
  friend SecretText rawKeyLiteral(std::string_view keyHex);
  explicit SecretText(std::size_t size);
  char* data();

  std::unique_ptr<char[]> bytes_;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

// SQLCipher's raw-key form of a 256-bit key, x'<64 lower-case hex digits>':
// with it SQLCipher uses the bytes as the key and derives nothing. The input
// must be exactly 64 hexadecimal digits (it is lower-cased); anything else
// throws std::invalid_argument, so no caller text ever reaches SQLCipher.
SecretText rawKeyLiteral(std::string_view keyHex);
// A single-quoted SQL string with every single quote doubled.
std::string quoteSqlText(std::string_view text);

// Keys a freshly opened connection with a raw 256-bit key (64 hexadecimal
// digits), as "PRAGMA key" does, but through SQLCipher's key call, so the key
// is in no SQL text. Must run before anything else touches the file.
void applyRawKey(Connection& connection, std::string_view keyHex);
// "ATTACH DATABASE <file> AS <alias> KEY <raw key>", with the file name and
// the key bound as parameters rather than written into the SQL. `alias` must
// be a plain identifier (letters, digits, underscores).
void attachEncrypted(Connection& connection, const std::filesystem::path& file,
                     std::string_view alias, std::string_view keyHex);
// Throws SqlCipherUnavailableException unless "PRAGMA cipher_version" reports
// a version, i.e. unless the linked SQLite really encrypts.
void checkCipherVersion(Connection& connection);

// How long a statement waits for a database file that another connection
// (usually another process) holds locked before it fails with SQLITE_BUSY.
inline constexpr std::chrono::milliseconds kBusyTimeout{30000};
void setBusyTimeout(Connection& connection, std::chrono::milliseconds timeout = kBusyTimeout);
// SQLITE_BUSY or SQLITE_LOCKED: the file is in use, which says nothing about
// whether a key fits it.
bool isBusyError(const std::exception& error);

// Prepares the linked SQLCipher library once per process (later calls do
// nothing): initialises it and turns off its own logging, which would
// otherwise print an HMAC error to stderr for every wrong key; our callers
// report those failures themselves.
void configureSqlCipher();
// Whether the linked SQLite encrypts: false when an in-memory database cannot
// be opened or reports no cipher version; other failures are passed on.
bool isSqlCipherAvailable();

}  // namespace peltrix::storage
