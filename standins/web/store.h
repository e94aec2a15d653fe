// The marketplace's data in SQLite: users, login tokens, browser sessions, tasks,
// applications, deliveries and the event feed. Every method holds the connection for itself;
// callers that need several steps to hold together put a db().transaction() around them.
// Failures of the data throw (see sqlite_db.h).
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "web/sqlite_db.h"

namespace web {

struct User {
  std::int64_t id = 0;
  std::string name;
};

struct Task {
  std::int64_t id = 0;
  std::int64_t publisherId = 0;
  std::string publisher;
  std::string title, content, acceptance;
  std::int64_t amount = 0;
  std::string currency;
  std::string status;       // open, assigned, submitted, accepted, paid
  std::string allocations;  // JSON text once accepted or paid, else empty
  std::string createdAt;
};

struct Application {
  std::int64_t id = 0;
  std::int64_t taskId = 0;
  std::int64_t userId = 0;
  std::string applicant;
  std::string message;
  std::string status;  // pending, approved, rejected
  std::string note;
  std::string createdAt;
};

struct Delivery {
  std::int64_t id = 0;
  std::int64_t taskId = 0;
  std::int64_t userId = 0;
  std::string worker;
  std::string content;
  std::string files;
  std::string createdAt;
};

struct Event {
  std::int64_t id = 0;
  std::string type;
  std::int64_t taskId = 0;
  std::string taskTitle;
  std::optional<std::int64_t> applyId;
  std::string actor;
  std::string status;
  std::string at;
};

class Store {
 public:
  // Opens or creates "morvex-web.sqlite3" in the folder (created with its parents).
  static std::unique_ptr<Store> open(const std::filesystem::path& folder);

  Database& db() { return *db_; }
  // A random identifier made when the data was created: tells feeds of different data apart.
  const std::string& feedId() const { return feedId_; }

  User userNamed(const std::string& name);  // made on first use
  std::string issueToken(std::int64_t userId);
  std::string openSession(std::int64_t userId);
  void closeSession(const std::string& session);
  // The user that a login token or a browser session belongs to.
  enum class Key { kToken, kSession };
  std::optional<User> userBy(Key key, const std::string& value);

  std::int64_t addTask(const Task& task);
  std::optional<Task> task(std::int64_t id);
  // scope "" = every task, "published" = the user's own, "applied" = those the user applied to.
  std::vector<Task> tasks(const std::string& scope, std::int64_t userId);
  void setTaskStatus(std::int64_t id, const std::string& status);
  void setTaskAllocations(std::int64_t id, const std::string& allocations);

  std::int64_t addApplication(const Application& application);
  std::optional<Application> application(std::int64_t id);
  std::vector<Application> applications(std::int64_t taskId);
  void reviewApplication(std::int64_t id, const std::string& status, const std::string& note);

  std::int64_t addDelivery(const Delivery& delivery);
  std::vector<Delivery> deliveries(std::int64_t taskId);

  // Records an event for each of the recipients (duplicates ignored).
  std::int64_t addEvent(const std::string& type, std::int64_t taskId,
                        std::optional<std::int64_t> applyId, std::int64_t actorId,
                        const std::string& status, const std::vector<std::int64_t>& recipients);
  std::vector<Event> eventsFor(std::int64_t userId, std::int64_t after, int limit);

 private:
  explicit Store(std::unique_ptr<Database> db) : db_(std::move(db)) {}
  std::unique_ptr<Database> db_;
  std::string feedId_;
};

}  // namespace web
