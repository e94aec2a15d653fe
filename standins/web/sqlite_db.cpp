/*
 * Wraps SQLite with owning classes. Database holds the connection, Statement holds one prepared
 * statement, and any failing call becomes a runtime_error carrying SQLite's message. Transaction
 * brackets work in BEGIN IMMEDIATE and COMMIT, and rolls back when it is destroyed while still
 * open.
 */
#include "web/sqlite_db.h"

#include <stdexcept>

namespace web {

namespace {

[[noreturn]] void fail(sqlite3* db, const char* what) {
  throw std::runtime_error(std::string(what) + ": " + sqlite3_errmsg(db));
}

}  // namespace

Statement::Statement(sqlite3* db, const char* sql) : db_(db) {
  if (sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK) fail(db, "prepare");
}

Statement::~Statement() { sqlite3_finalize(stmt_); }

Statement& Statement::bind(int index, std::int64_t value) {
  if (sqlite3_bind_int64(stmt_, index, value) != SQLITE_OK) fail(db_, "bind");
  return *this;
}

Statement& Statement::bind(int index, const std::string& value) {
  // SQLITE_TRANSIENT makes SQLite copy the bytes, so value may be destroyed after binding. The
  // explicit length keeps any embedded NUL bytes.
  if (sqlite3_bind_text(stmt_, index, value.data(), static_cast<int>(value.size()),
                        SQLITE_TRANSIENT) != SQLITE_OK)
    fail(db_, "bind");
  return *this;
}

Statement& Statement::bindNull(int index) {
  if (sqlite3_bind_null(stmt_, index) != SQLITE_OK) fail(db_, "bind");
  return *this;
}

bool Statement::step() {
  const int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  // fail never returns, so no return value is needed after it.
  fail(db_, "step");
}

void Statement::run() {
  while (step()) {
  }
}

std::int64_t Statement::integer(int column) const { return sqlite3_column_int64(stmt_, column); }

std::string Statement::text(int column) const {
  const auto* data = sqlite3_column_text(stmt_, column);
  // A NULL column also reads as an empty string, so isNull is the way to tell the two apart.
  if (!data) return {};
  return std::string(reinterpret_cast<const char*>(data),
                     static_cast<size_t>(sqlite3_column_bytes(stmt_, column)));
}

bool Statement::isNull(int column) const {
  return sqlite3_column_type(stmt_, column) == SQLITE_NULL;
}

std::unique_ptr<Database> Database::open(const std::filesystem::path& file) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
      SQLITE_OK) {
    const std::string error = db ? sqlite3_errmsg(db) : "out of memory";
    sqlite3_close(db);
    throw std::runtime_error(error);
  }
  // Waits up to 5000 ms for another connection's lock before a call fails as busy.
  sqlite3_busy_timeout(db, 5000);
  return std::unique_ptr<Database>(new Database(db));
}

Database::~Database() { sqlite3_close(db_); }

void Database::exec(const char* sql) {
  char* message = nullptr;
  if (sqlite3_exec(db_, sql, nullptr, nullptr, &message) != SQLITE_OK) {
    std::string text = message ? message : "unknown error";
    sqlite3_free(message);
    throw std::runtime_error(text);
  }
}

Database::Transaction::Transaction(Database& db) : db_(db), hold_(db) {
  // IMMEDIATE takes the write lock at the start, so the checks and writes that follow cannot
  // interleave with another writer.
  db_.exec("BEGIN IMMEDIATE");
}

Database::Transaction::~Transaction() {
  if (open_) {
    char* ignored = nullptr;
    // Uses sqlite3_exec directly rather than exec, so a failed rollback does not throw from the
    // destructor.
    sqlite3_exec(db_.db_, "ROLLBACK", nullptr, nullptr, &ignored);
    sqlite3_free(ignored);
  }
}

void Database::Transaction::commit() {
  // A second commit does nothing. If COMMIT throws, open_ stays set and the destructor rolls back.
  if (!open_) return;
  db_.exec("COMMIT");
  open_ = false;
}

}  // namespace web
