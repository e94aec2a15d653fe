#include "web/store.h"

#include <stdexcept>
#include <system_error>

#include "common/clock.h"
#include "common/random_token.h"

namespace web {

namespace {

const char* kSchema = R"sql(
PRAGMA journal_mode = WAL;
PRAGMA foreign_keys = ON;
CREATE TABLE IF NOT EXISTS meta(key TEXT PRIMARY KEY, value TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS users(id INTEGER PRIMARY KEY, name TEXT NOT NULL UNIQUE);
CREATE TABLE IF NOT EXISTS tokens(token TEXT PRIMARY KEY,
  user_id INTEGER NOT NULL REFERENCES users(id));
CREATE TABLE IF NOT EXISTS sessions(id TEXT PRIMARY KEY,
  user_id INTEGER NOT NULL REFERENCES users(id));
CREATE TABLE IF NOT EXISTS tasks(id INTEGER PRIMARY KEY,
  publisher_id INTEGER NOT NULL REFERENCES users(id), title TEXT NOT NULL,
  content TEXT NOT NULL, acceptance TEXT NOT NULL, amount INTEGER NOT NULL,
  currency TEXT NOT NULL, status TEXT NOT NULL, allocations TEXT NOT NULL DEFAULT '',
  created_at TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS applications(id INTEGER PRIMARY KEY,
  task_id INTEGER NOT NULL REFERENCES tasks(id), user_id INTEGER NOT NULL REFERENCES users(id),
  message TEXT NOT NULL, status TEXT NOT NULL, note TEXT NOT NULL DEFAULT '',
  created_at TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS deliveries(id INTEGER PRIMARY KEY,
  task_id INTEGER NOT NULL REFERENCES tasks(id), user_id INTEGER NOT NULL REFERENCES users(id),
  content TEXT NOT NULL, files TEXT NOT NULL, created_at TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS events(id INTEGER PRIMARY KEY, type TEXT NOT NULL,
  task_id INTEGER NOT NULL REFERENCES tasks(id), apply_id INTEGER,
  actor_id INTEGER NOT NULL REFERENCES users(id), status TEXT NOT NULL, created_at TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS event_recipients(event_id INTEGER NOT NULL REFERENCES events(id),
  user_id INTEGER NOT NULL REFERENCES users(id), PRIMARY KEY(user_id, event_id));
)sql";

const char* kTaskColumns =
    "SELECT t.id, t.publisher_id, u.name, t.title, t.content, t.acceptance, t.amount, "
    "t.currency, t.status, t.allocations, t.created_at FROM tasks t JOIN users u ON "
    "u.id = t.publisher_id ";

Task readTask(const Statement& s) {
  return Task{s.integer(0), s.integer(1), s.text(2), s.text(3), s.text(4), s.text(5),
              s.integer(6), s.text(7),    s.text(8), s.text(9), s.text(10)};
}

const char* kApplicationColumns =
    "SELECT a.id, a.task_id, a.user_id, u.name, a.message, a.status, a.note, a.created_at "
    "FROM applications a JOIN users u ON u.id = a.user_id ";

Application readApplication(const Statement& s) {
  return Application{s.integer(0), s.integer(1), s.integer(2), s.text(3),
                     s.text(4),    s.text(5),    s.text(6),    s.text(7)};
}

Delivery readDelivery(const Statement& s) {
  return Delivery{s.integer(0), s.integer(1), s.integer(2), s.text(3),
                  s.text(4),    s.text(5),    s.text(6)};
}

Event readEvent(const Statement& s) {
  Event e{s.integer(0), s.text(1), s.integer(2), s.text(3),
          std::nullopt, s.text(5), s.text(6),    s.text(7)};
  if (!s.isNull(4)) e.applyId = s.integer(4);
  return e;
}

User readUser(const Statement& s) { return User{s.integer(0), s.text(1)}; }

// Every row of the query, its parameters ?1, ?2, ... bound to `values`.
template <class Row, class... Values>
std::vector<Row> rows(Database& db, const std::string& sql, Row (*read)(const Statement&),
                      const Values&... values) {
  auto held = db.hold();
  auto s = db.prepare(sql.c_str());
  s.bindAll(values...);
  std::vector<Row> found;
  while (s.step()) found.push_back(read(s));
  return found;
}

// The one row of a query by a unique key, or nothing.
template <class Row, class Key>
std::optional<Row> row(Database& db, const std::string& sql, Row (*read)(const Statement&),
                       const Key& key) {
  auto found = rows(db, sql, read, key);
  if (found.empty()) return std::nullopt;
  return std::move(found.front());
}

}  // namespace

std::unique_ptr<Store> Store::open(const std::filesystem::path& folder) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) throw std::runtime_error("cannot create " + folder.string() + ": " + ec.message());
  std::unique_ptr<Store> store(new Store(Database::open(folder / "morvex-web.sqlite3")));
  store->db().exec(kSchema);
  auto transaction = store->db().transaction();
  store->db()
      .prepare("INSERT OR IGNORE INTO meta(key, value) VALUES('feed', ?1)")
      .bind(1, standins::randomToken().substr(0, 16))
      .run();
  auto feed = store->db().prepare("SELECT value FROM meta WHERE key = 'feed'");
  feed.step();
  store->feedId_ = feed.text(0);
  transaction.commit();
  return store;
}

User Store::userNamed(const std::string& name) {
  auto transaction = db_->transaction();
  db_->prepare("INSERT OR IGNORE INTO users(name) VALUES(?1)").bind(1, name).run();
  auto s = db_->prepare("SELECT id FROM users WHERE name = ?1");
  s.bind(1, name).step();
  User user{s.integer(0), name};
  transaction.commit();
  return user;
}

std::string Store::issueToken(std::int64_t userId) {
  std::string token = standins::randomToken();
  auto held = db_->hold();
  db_->prepare("INSERT INTO tokens(token, user_id) VALUES(?1, ?2)").bindAll(token, userId).run();
  return token;
}

std::string Store::openSession(std::int64_t userId) {
  std::string session = standins::randomToken();
  auto held = db_->hold();
  db_->prepare("INSERT INTO sessions(id, user_id) VALUES(?1, ?2)").bindAll(session, userId).run();
  return session;
}

std::optional<User> Store::userBy(Key key, const std::string& value) {
  // The table and column come from this fixed choice, never from the value.
  const char* sql = key == Key::kToken
                        ? "SELECT u.id, u.name FROM tokens k JOIN users u ON u.id = k.user_id "
                          "WHERE k.token = ?1"
                        : "SELECT u.id, u.name FROM sessions k JOIN users u ON u.id = k.user_id "
                          "WHERE k.id = ?1";
  return row(*db_, sql, readUser, value);
}

void Store::closeSession(const std::string& session) {
  auto held = db_->hold();
  db_->prepare("DELETE FROM sessions WHERE id = ?1").bind(1, session).run();
}

std::int64_t Store::addTask(const Task& t) {
  auto held = db_->hold();
  db_->prepare(
         "INSERT INTO tasks(publisher_id, title, content, acceptance, amount, currency, status, "
         "created_at) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)")
      .bindAll(t.publisherId, t.title, t.content, t.acceptance, t.amount, t.currency, t.status,
               standins::utcNow())
      .run();
  return db_->lastInsertId();
}

std::optional<Task> Store::task(std::int64_t id) {
  return row(*db_, std::string(kTaskColumns) + "WHERE t.id = ?1", readTask, id);
}

std::vector<Task> Store::tasks(const std::string& scope, std::int64_t userId) {
  std::string sql = kTaskColumns;
  if (scope == "published") {
    sql += "WHERE t.publisher_id = ?1 ";
  } else if (scope == "applied") {
    sql += "WHERE t.id IN (SELECT task_id FROM applications WHERE user_id = ?1) ";
  }
  sql += "ORDER BY t.id DESC";
  return scope.empty() ? rows(*db_, sql, readTask) : rows(*db_, sql, readTask, userId);
}

void Store::setTaskStatus(std::int64_t id, const std::string& status) {
  auto held = db_->hold();
  db_->prepare("UPDATE tasks SET status = ?2 WHERE id = ?1").bindAll(id, status).run();
}

void Store::setTaskAllocations(std::int64_t id, const std::string& allocations) {
  auto held = db_->hold();
  db_->prepare("UPDATE tasks SET allocations = ?2 WHERE id = ?1").bindAll(id, allocations).run();
}

std::int64_t Store::addApplication(const Application& a) {
  auto held = db_->hold();
  db_->prepare(
         "INSERT INTO applications(task_id, user_id, message, status, created_at) "
         "VALUES(?1, ?2, ?3, 'pending', ?4)")
      .bindAll(a.taskId, a.userId, a.message, standins::utcNow())
      .run();
  return db_->lastInsertId();
}

std::optional<Application> Store::application(std::int64_t id) {
  return row(*db_, std::string(kApplicationColumns) + "WHERE a.id = ?1", readApplication, id);
}

std::vector<Application> Store::applications(std::int64_t taskId) {
  return rows(*db_, std::string(kApplicationColumns) + "WHERE a.task_id = ?1 ORDER BY a.id",
              readApplication, taskId);
}

void Store::reviewApplication(std::int64_t id, const std::string& status, const std::string& note) {
  auto held = db_->hold();
  db_->prepare("UPDATE applications SET status = ?2, note = ?3 WHERE id = ?1")
      .bindAll(id, status, note)
      .run();
}

std::int64_t Store::addDelivery(const Delivery& d) {
  auto held = db_->hold();
  db_->prepare(
         "INSERT INTO deliveries(task_id, user_id, content, files, created_at) "
         "VALUES(?1, ?2, ?3, ?4, ?5)")
      .bindAll(d.taskId, d.userId, d.content, d.files, standins::utcNow())
      .run();
  return db_->lastInsertId();
}

std::vector<Delivery> Store::deliveries(std::int64_t taskId) {
  return rows(*db_,
              "SELECT d.id, d.task_id, d.user_id, u.name, d.content, d.files, d.created_at "
              "FROM deliveries d JOIN users u ON u.id = d.user_id WHERE d.task_id = ?1 "
              "ORDER BY d.id",
              readDelivery, taskId);
}

std::int64_t Store::addEvent(const std::string& type, std::int64_t taskId,
                             std::optional<std::int64_t> applyId, std::int64_t actorId,
                             const std::string& status,
                             const std::vector<std::int64_t>& recipients) {
  auto held = db_->hold();
  auto insert = db_->prepare(
      "INSERT INTO events(type, task_id, apply_id, actor_id, status, created_at) "
      "VALUES(?1, ?2, ?3, ?4, ?5, ?6)");
  insert.bind(1, type).bind(2, taskId);
  if (applyId) {
    insert.bind(3, *applyId);
  } else {
    insert.bindNull(3);
  }
  insert.bind(4, actorId).bind(5, status).bind(6, standins::utcNow()).run();
  const std::int64_t id = db_->lastInsertId();
  for (std::int64_t user : recipients)
    db_->prepare("INSERT OR IGNORE INTO event_recipients(event_id, user_id) VALUES(?1, ?2)")
        .bindAll(id, user)
        .run();
  return id;
}

std::vector<Event> Store::eventsFor(std::int64_t userId, std::int64_t after, int limit) {
  return rows(*db_,
              "SELECT e.id, e.type, e.task_id, t.title, e.apply_id, u.name, e.status, "
              "e.created_at FROM event_recipients r JOIN events e ON e.id = r.event_id "
              "JOIN tasks t ON t.id = e.task_id JOIN users u ON u.id = e.actor_id "
              "WHERE r.user_id = ?1 AND r.event_id > ?2 ORDER BY r.event_id LIMIT ?3",
              readEvent, userId, after, static_cast<std::int64_t>(limit));
}

}  // namespace web
