// A thin layer over one SQLite connection: prepared statements and transactions. SQLite
// failures are unexpected here (a broken data folder, a full disk) and end the request that
// met them with an exception, which the server answers with status 500.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace web {

class Statement {
 public:
  Statement(sqlite3* db, const char* sql);
  ~Statement();
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  Statement& bind(int index, std::int64_t value);
  Statement& bind(int index, const std::string& value);
  Statement& bindNull(int index);
  bool step();  // true while a row is available
  void run();   // steps to the end
  std::int64_t integer(int column) const;
  std::string text(int column) const;
  bool isNull(int column) const;

 private:
  sqlite3* db_;
  sqlite3_stmt* stmt_ = nullptr;
};

class Database {
 public:
  // Opens (creating when missing) the database file; the error text on failure.
  static std::unique_ptr<Database> open(const std::filesystem::path& file, std::string& error);
  ~Database();

  void exec(const char* sql);
  Statement prepare(const char* sql) { return Statement(db_, sql); }
  std::int64_t lastInsertId() const { return sqlite3_last_insert_rowid(db_); }

  // Holds the connection for one caller; with write=true the statements run in one
  // transaction, committed by commit() and rolled back when the guard ends without it.
  class Guard {
   public:
    Guard(Database& db, bool write);
    ~Guard();
    void commit();

   private:
    Database& db_;
    std::unique_lock<std::recursive_mutex> lock_;
    bool open_ = false;
  };
  Guard read() { return Guard(*this, false); }
  Guard write() { return Guard(*this, true); }

 private:
  explicit Database(sqlite3* db) : db_(db) {}
  sqlite3* db_;
  std::recursive_mutex mutex_;
};

}  // namespace web
