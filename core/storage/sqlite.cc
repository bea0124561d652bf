#include "core/storage/sqlite.h"

#include <sqlite3.h>

#include <algorithm>
#include <mutex>
#include <stdexcept>
#include <unordered_map>
#include <utility>

#include "core/storage/private_files.h"
#include "core/storage/storage_exceptions.h"
#include "core/util/secure_bytes.h"
#include "core/util/text.h"

namespace peltrix::storage {

namespace {

[[noreturn]] void throwFromHandle(sqlite3* db, int rc) {
  if (db == nullptr) {
    throw DatabaseException(rc, sqlite3_errstr(rc));
  }
  int extended = sqlite3_extended_errcode(db);
  // The handle's code can lag behind when the failure did not come from it
  // (for example a misuse detected before the call reached the handle).
  if ((extended & 0xff) != (rc & 0xff)) extended = rc;
  throw DatabaseException(extended, sqlite3_errmsg(db));
}

}  // namespace

// ---------------------------------------------------------------------------
// Statement

Statement::Statement(sqlite3* db, std::string_view sql) {
  if (db == nullptr) throw ConnectionClosedException();
  const char* tail = nullptr;
  int rc = sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &stmt_, &tail);
  if (rc != SQLITE_OK) {
    sqlite3_finalize(stmt_);
    stmt_ = nullptr;
    throwFromHandle(db, rc);
  }
  if (stmt_ == nullptr) {
    throw DatabaseException(SQLITE_MISUSE, "Empty SQL statement");
  }
}

Statement::~Statement() {
  sqlite3_finalize(stmt_);
}

Statement::Statement(Statement&& other) noexcept : stmt_(std::exchange(other.stmt_, nullptr)) {}

Statement& Statement::operator=(Statement&& other) noexcept {
  if (this != &other) {
    sqlite3_finalize(stmt_);
    stmt_ = std::exchange(other.stmt_, nullptr);
  }
  return *this;
}

void Statement::fail(int rc) const {
  throwFromHandle(sqlite3_db_handle(stmt_), rc);
}

void Statement::check(int rc) const {
  if (rc != SQLITE_OK) fail(rc);
}

void Statement::bindNull(int index) {
  check(sqlite3_bind_null(stmt_, index));
}

void Statement::bindInt64(int index, std::int64_t value) {
  check(sqlite3_bind_int64(stmt_, index, value));
}

void Statement::bindDouble(int index, double value) {
  check(sqlite3_bind_double(stmt_, index, value));
}

void Statement::bindText(int index, std::string_view value) {
  check(
      sqlite3_bind_text64(stmt_, index, value.data(), value.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
}

void Statement::bindSecretText(int index, const SecretText& value) {
  check(sqlite3_bind_text64(stmt_, index, value.c_str(), value.size(), SQLITE_STATIC, SQLITE_UTF8));
}

void Statement::bindBlob(int index, const Blob& value) {
  // A zero-length blob must stay a blob, not become NULL: sqlite3_bind_blob
  // with a null pointer binds NULL.
  if (value.empty()) {
    check(sqlite3_bind_zeroblob(stmt_, index, 0));
    return;
  }
  check(sqlite3_bind_blob64(stmt_, index, value.data(), value.size(), SQLITE_TRANSIENT));
}

int Statement::parameterCount() const {
  return sqlite3_bind_parameter_count(stmt_);
}

bool Statement::step() {
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  // Reset so the statement releases its locks; the error stays on the handle
  // long enough to be read.
  sqlite3* db = sqlite3_db_handle(stmt_);
  int extended = sqlite3_extended_errcode(db);
  std::string message = sqlite3_errmsg(db);
  sqlite3_reset(stmt_);
  throw DatabaseException(extended != 0 ? extended : rc, message);
}

void Statement::run() {
  while (step()) {
  }
}

void Statement::reset() noexcept {
  if (stmt_ == nullptr) return;
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
}

int Statement::columnCount() const {
  return sqlite3_column_count(stmt_);
}

bool Statement::isNull(int column) const {
  return sqlite3_column_type(stmt_, column) == SQLITE_NULL;
}

std::int64_t Statement::columnInt64(int column) const {
  return sqlite3_column_int64(stmt_, column);
}

double Statement::columnDouble(int column) const {
  return sqlite3_column_double(stmt_, column);
}

std::string Statement::columnText(int column) const {
  return std::string(columnTextView(column));
}

std::string_view Statement::columnTextView(int column) const {
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
  if (text == nullptr) return {};
  return std::string_view(text, static_cast<size_t>(sqlite3_column_bytes(stmt_, column)));
}

Blob Statement::columnBlob(int column) const {
  const auto* data = static_cast<const std::uint8_t*>(sqlite3_column_blob(stmt_, column));
  int size = sqlite3_column_bytes(stmt_, column);
  if (data == nullptr || size <= 0) return {};
  return Blob(data, data + size);
}

std::string Statement::sql() const {
  const char* text = sqlite3_sql(stmt_);
  return text == nullptr ? std::string() : std::string(text);
}

// ---------------------------------------------------------------------------
// StatementLease

struct CachedStatement {
  Statement statement;
  bool inUse = false;
};

StatementLease::StatementLease(std::shared_ptr<CachedStatement> cached)
    : cached_(std::move(cached)), statement_(&cached_->statement) {
  cached_->inUse = true;
}

StatementLease::StatementLease(Statement&& own)
    : own_(std::make_unique<Statement>(std::move(own))), statement_(own_.get()) {}

StatementLease::StatementLease(StatementLease&& other) noexcept
    : cached_(std::move(other.cached_)),
      own_(std::move(other.own_)),
      statement_(std::exchange(other.statement_, nullptr)) {}

StatementLease::~StatementLease() {
  if (statement_ == nullptr) return;
  statement_->reset();
  if (cached_) cached_->inUse = false;
}

// ---------------------------------------------------------------------------
// Connection

// Lets the cache be searched with a string_view, without building a string
// for every lookup.
struct SqlHash {
  using is_transparent = void;
  size_t operator()(std::string_view sql) const { return std::hash<std::string_view>{}(sql); }
};

struct Connection::State {
  sqlite3* db = nullptr;
  // Shared with the leases, which may outlive a close().
  std::unordered_map<std::string, std::shared_ptr<CachedStatement>, SqlHash, std::equal_to<>> cache;
  std::function<void(std::string_view)> traceHook;
  int savepointDepth = 0;
};

namespace {

// Statements that hold key material (PRAGMA key/rekey, ATTACH ... KEY) are
// never handed to a trace hook, which may well write to a log.
bool carriesKey(std::string_view sql) {
  // Compared in place: a lower-cased copy of the text would itself be a copy
  // of any key in it.
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  auto startsWith = [&](std::string_view text, std::string_view word) {
    if (text.size() < word.size()) return false;
    for (std::size_t i = 0; i < word.size(); ++i) {
      if (lower(text[i]) != word[i]) return false;
    }
    return true;
  };
  std::size_t start = sql.find_first_not_of(" \t\r\n");
  if (start == std::string_view::npos) return false;
  std::string_view text = sql.substr(start);
  if (!startsWith(text, "pragma") && !startsWith(text, "attach")) return false;
  for (std::size_t i = 0; i + 3 <= text.size() && i < 256; ++i) {
    if (startsWith(text.substr(i), "key")) return true;
  }
  return false;
}

int traceCallback(unsigned type, void* context, void* p, void* /*x*/) {
  if (type != SQLITE_TRACE_STMT) return 0;
  auto* hook = static_cast<std::function<void(std::string_view)>*>(context);
  if (!*hook) return 0;
  auto* stmt = static_cast<sqlite3_stmt*>(p);
  if (const char* sql = sqlite3_sql(stmt); sql != nullptr && carriesKey(sql)) {
    (*hook)("-- statement with key material omitted");
    return 0;
  }
  char* expanded = sqlite3_expanded_sql(stmt);
  (*hook)(expanded != nullptr ? std::string_view(expanded) : std::string_view(sqlite3_sql(stmt)));
  sqlite3_free(expanded);
  return 0;
}

}  // namespace

Connection::Connection() = default;
Connection::Connection(std::unique_ptr<State> state) : state_(std::move(state)) {}
Connection::~Connection() {
  close();
}
Connection::Connection(Connection&&) noexcept = default;

Connection& Connection::operator=(Connection&& other) noexcept {
  if (this != &other) {
    close();
    state_ = std::move(other.state_);
  }
  return *this;
}

Connection Connection::open(const std::filesystem::path& file, OpenMode mode) {
  // A connection belongs to one thread at a time (the main thread, or the
  // worker that opened it), so SQLite need not lock it around every call:
  // that locking was a tenth of reading a large map.
  int flags = SQLITE_OPEN_EXRESCODE | SQLITE_OPEN_NOMUTEX;
  switch (mode) {
    case OpenMode::kReadWriteCreate:
      flags |= SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
      break;
    case OpenMode::kReadWrite:
      flags |= SQLITE_OPEN_READWRITE;
      break;
    case OpenMode::kReadOnly:
      flags |= SQLITE_OPEN_READONLY;
      break;
  }
  // A file SQLite creates is 0644 less the umask: readable by every account.
  // Made here first, it is the owner's only, and SQLite gives its journal and
  // sidecar files the same mode.
  const std::string name = file.string();
  if (mode == OpenMode::kReadWriteCreate && !name.empty() && name != ":memory:" &&
      !name.starts_with("file:")) {
    try {
      createPrivateFileIfMissing(file);
    } catch (const std::filesystem::filesystem_error&) {
      // SQLite reports why the file cannot be opened, in its own terms.
    }
  }
  auto state = std::make_unique<State>();
  int rc = sqlite3_open_v2(file.c_str(), &state->db, flags, nullptr);
  if (rc != SQLITE_OK) {
    // The handle exists even on failure and holds the message.
    std::string message = state->db != nullptr ? sqlite3_errmsg(state->db) : sqlite3_errstr(rc);
    sqlite3_close_v2(state->db);
    throw DatabaseException(rc, message + ": " + file.string());
  }
  sqlite3_extended_result_codes(state->db, 1);
  return Connection(std::move(state));
}

Connection Connection::openInMemory() {
  return open(":memory:");
}

Connection::State& Connection::state() const {
  if (!state_ || state_->db == nullptr) throw ConnectionClosedException();
  return *state_;
}

bool Connection::isOpen() const {
  return state_ && state_->db != nullptr;
}

void Connection::close() noexcept {
  if (!state_ || state_->db == nullptr) return;
  state_->cache.clear();
  sqlite3_trace_v2(state_->db, 0, nullptr, nullptr);
  // close_v2 defers the release if a caller still holds a private statement,
  // instead of failing and leaking the handle.
  sqlite3_close_v2(state_->db);
  state_->db = nullptr;
}

sqlite3* Connection::handle() const {
  return state().db;
}

void Connection::exec(std::string_view sql) {
  sqlite3* db = state().db;
  std::string text(sql);
  char* error = nullptr;
  int rc = sqlite3_exec(db, text.c_str(), nullptr, nullptr, &error);
  if (rc != SQLITE_OK) {
    std::string message = error != nullptr ? error : sqlite3_errstr(rc);
    sqlite3_free(error);
    int extended = sqlite3_extended_errcode(db);
    if ((extended & 0xff) != (rc & 0xff)) extended = rc;
    throw DatabaseException(extended, message);
  }
}

Statement Connection::prepare(std::string_view sql) {
  return Statement(state().db, sql);
}

StatementLease Connection::cached(std::string_view sql) {
  State& s = state();
  auto it = s.cache.find(sql);
  if (it == s.cache.end()) {
    auto entry = std::make_shared<CachedStatement>();
    entry->statement = Statement(s.db, sql);
    it = s.cache.emplace(std::string(sql), std::move(entry)).first;
  }
  if (it->second->inUse) return StatementLease(Statement(s.db, sql));
  return StatementLease(it->second);
}

std::int64_t Connection::changes() const {
  return sqlite3_changes64(state().db);
}

bool Connection::inTransaction() const {
  return sqlite3_get_autocommit(state().db) == 0;
}

std::filesystem::path Connection::filePath() const {
  const char* name = sqlite3_db_filename(state().db, "main");
  return name == nullptr ? std::filesystem::path() : name;
}

void Connection::setTraceHook(std::function<void(std::string_view)> hook) {
  State& s = state();
  s.traceHook = std::move(hook);
  if (s.traceHook) {
    sqlite3_trace_v2(s.db, SQLITE_TRACE_STMT, traceCallback, &s.traceHook);
  } else {
    sqlite3_trace_v2(s.db, 0, nullptr, nullptr);
  }
}

// ---------------------------------------------------------------------------
// Transaction

Transaction::Transaction(Connection& connection) : connection_(connection) {
  Connection::State& s = connection.state();
  if (sqlite3_get_autocommit(s.db) != 0) {
    // IMMEDIATE takes the write lock up front, so a second process cannot
    // make us fail half-way through when we upgrade from reading to writing.
    connection.exec("BEGIN IMMEDIATE");
  } else {
    savepoint_ = "peltrix_sp_" + std::to_string(++s.savepointDepth);
    try {
      connection.exec("SAVEPOINT " + savepoint_);
    } catch (...) {
      --s.savepointDepth;
      throw;
    }
  }
}

Transaction::~Transaction() {
  if (!done_) rollback();
}

void Transaction::commit() {
  if (done_) throw std::logic_error("Transaction already finished");
  if (savepoint_.empty()) {
    connection_.exec("COMMIT");
  } else {
    connection_.exec("RELEASE " + savepoint_);
    --connection_.state().savepointDepth;
  }
  done_ = true;
}

void Transaction::rollback() noexcept {
  done_ = true;
  if (!connection_.isOpen()) return;
  Connection::State& s = *connection_.state_;
  try {
    if (savepoint_.empty()) {
      // SQLite may already have rolled back on its own (after an I/O or
      // full-disk error); a second ROLLBACK would only report that.
      if (sqlite3_get_autocommit(s.db) == 0) connection_.exec("ROLLBACK");
      s.savepointDepth = 0;
    } else {
      --s.savepointDepth;
      if (sqlite3_get_autocommit(s.db) == 0) {
        connection_.exec("ROLLBACK TO " + savepoint_);
        connection_.exec("RELEASE " + savepoint_);
      }
    }
  } catch (...) {
    // Nothing sensible remains to do while unwinding.
  }
}

// ---------------------------------------------------------------------------
// SQLCipher helpers

SecretText::SecretText(std::size_t size)
    : bytes_(std::make_unique<char[]>(size + 1)), size_(size), capacity_(size + 1) {}

SecretText::SecretText(SecretText&& other) noexcept
    : bytes_(std::move(other.bytes_)),
      size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)) {}

SecretText& SecretText::operator=(SecretText&& other) noexcept {
  if (this != &other) {
    wipe();
    bytes_ = std::move(other.bytes_);
    size_ = std::exchange(other.size_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
  }
  return *this;
}

const char* SecretText::c_str() const {
  return bytes_ ? bytes_.get() : "";
}

char* SecretText::data() {
  return bytes_.get();
}

void SecretText::wipe() {
  if (bytes_) util::secureWipe(bytes_.get(), capacity_);
  size_ = 0;
}

SecretText rawKeyLiteral(std::string_view keyHex) {
  if (keyHex.size() != 64) {
    throw std::invalid_argument("A raw key must be 64 hexadecimal digits");
  }
  SecretText literal(keyHex.size() + 3);
  char* out = literal.data();
  *out++ = 'x';
  *out++ = '\'';
  for (char c : keyHex) {
    if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')) {
      *out++ = c;
    } else if (c >= 'A' && c <= 'F') {
      *out++ = static_cast<char>(c - 'A' + 'a');
    } else {
      throw std::invalid_argument("A raw key must be 64 hexadecimal digits");
    }
  }
  *out++ = '\'';
  *out = '\0';
  return literal;
}

std::string quoteSqlText(std::string_view text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'') quoted.push_back('\'');
    quoted.push_back(c);
  }
  quoted.push_back('\'');
  return quoted;
}

void applyRawKey(Connection& connection, std::string_view keyHex) {
  const SecretText literal = rawKeyLiteral(keyHex);
  // What "PRAGMA key" does with its value, without the value passing through
  // SQL text.
  const int rc = sqlite3_key_v2(connection.handle(), "main", literal.c_str(),
                                static_cast<int>(literal.size()));
  if (rc != SQLITE_OK) throwFromHandle(connection.handle(), rc);
}

void attachEncrypted(Connection& connection, const std::filesystem::path& file,
                     std::string_view alias, std::string_view keyHex) {
  const bool plainIdentifier =
      !alias.empty() && std::all_of(alias.begin(), alias.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '_';
      });
  if (!plainIdentifier) throw std::invalid_argument("Not a plain schema name");
  // Declared before the statement, so it outlives the binding that points
  // into it.
  const SecretText literal = rawKeyLiteral(keyHex);
  Statement attach = connection.prepare("ATTACH DATABASE ? AS " + std::string(alias) + " KEY ?");
  attach.bindText(1, file.string());
  attach.bindSecretText(2, literal);
  attach.run();
}

void checkCipherVersion(Connection& connection) {
  std::string version;
  try {
    Statement statement = connection.prepare("PRAGMA cipher_version");
    if (statement.step() && !statement.isNull(0)) {
      version = util::trim(statement.columnTextView(0));
    }
  } catch (const DatabaseException&) {
    throw SqlCipherUnavailableException();
  }
  if (version.empty()) throw SqlCipherUnavailableException();
}

void setBusyTimeout(Connection& connection, std::chrono::milliseconds timeout) {
  const int rc = sqlite3_busy_timeout(connection.handle(), static_cast<int>(timeout.count()));
  if (rc != SQLITE_OK) throwFromHandle(connection.handle(), rc);
}

bool isBusyError(const std::exception& error) {
  const auto* database = dynamic_cast<const DatabaseException*>(&error);
  return database != nullptr &&
         (database->code() == SQLITE_BUSY || database->code() == SQLITE_LOCKED);
}

void configureSqlCipher() {
  static std::once_flag once;
  std::call_once(once, [] {
    sqlite3_initialize();
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(":memory:", &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) ==
        SQLITE_OK) {
      // A plain SQLite ignores the unknown pragma.
      sqlite3_exec(db, "PRAGMA cipher_log_level = NONE", nullptr, nullptr, nullptr);
    }
    sqlite3_close_v2(db);
  });
}

bool isSqlCipherAvailable() {
  configureSqlCipher();
  Connection connection;
  try {
    connection = Connection::openInMemory();
  } catch (const DatabaseException&) {
    return false;
  }
  try {
    checkCipherVersion(connection);
  } catch (const SqlCipherUnavailableException&) {
    return false;
  }
  return true;
}

}  // namespace peltrix::storage
