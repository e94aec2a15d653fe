// A thin layer over one SQLite connection: prepared statements and transactions. SQLite
// failures are unexpected here (a broken data folder, a full disk): every one throws
// std::runtime_error with SQLite's message, which ends the request that met it (the server
// answers 500) or, at start, the program.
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
  // Binds the values to ?1, ?2, ... in their order.
  template <class... Values>
  Statement& bindAll(const Values&... values) {
    [[maybe_unused]] int index = 0;
    (bind(++index, values), ...);
    return *this;
  }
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
  // Opens the database file, creating it when missing.
  static std::unique_ptr<Database> open(const std::filesystem::path& file);
  ~Database();

  void exec(const char* sql);
  Statement prepare(const char* sql) { return Statement(db_, sql); }
  std::int64_t lastInsertId() const { return sqlite3_last_insert_rowid(db_); }

  // The two ways to use the connection, each holding it for one caller until it ends (the
  // lock is recursive, so a holder may call code that holds it again).
  //
  // hold(): the statements run one by one, each committed on its own (or, inside a
  // transaction of the same caller, as part of it).
  class Hold {
   public:
    explicit Hold(Database& db) : lock_(db.mutex_) {}

   private:
    std::unique_lock<std::recursive_mutex> lock_;
  };
  // transaction(): the statements run in one transaction, committed by commit() and rolled
  // back when it ends without that. Transactions do not nest.
  class Transaction {
   public:
    explicit Transaction(Database& db);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    void commit();

   private:
    Database& db_;
    Hold hold_;
    bool open_ = true;
  };
  [[nodiscard]] Hold hold() { return Hold(*this); }
  [[nodiscard]] Transaction transaction() { return Transaction(*this); }

 private:
  explicit Database(sqlite3* db) : db_(db) {}
  sqlite3* db_;
  std::recursive_mutex mutex_;
};

}  // namespace web
