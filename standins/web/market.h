// The life of a task on the marketplace, shared by the JSON API and the web pages:
// publish (judged) -> apply -> review -> deliver -> accept -> pay, each step recorded as an
// event for the task's publisher and the people working on it.
//
// Task status: "open" (taking applications), "assigned" (an application approved),
// "submitted" (a delivery came in), "accepted", "paid". Application status: "pending",
// "approved", "rejected".
#pragma once

#include <cstdint>
#include <string>

#include "common/json.h"
#include "web/store.h"

namespace web {

// A JSON answer: 2xx with the result, or an error status with {"error": ..., "message": ...}.
struct Reply {
  int status = 200;
  standins::Json body;
  bool ok() const { return status >= 200 && status < 300; }
};

class Market {
 public:
  explicit Market(Store& store) : store_(store) {}

  Reply publish(const User& user, const standins::Json& body);
  Reply listTasks(const User& user, const std::string& scope);
  Reply taskDetail(const User& user, std::int64_t taskId);
  Reply apply(const User& user, std::int64_t taskId, const standins::Json& body);
  Reply review(const User& user, std::int64_t applyId, const standins::Json& body);
  Reply submit(const User& user, std::int64_t taskId, const standins::Json& body);
  // The body is an allocations array, or an object holding one under "allocations": items
  // {"apply_id": N, "amount": fen} for approved applications, adding up to the task's amount.
  // An empty array gives the whole amount to whoever delivered last.
  Reply accept(const User& user, std::int64_t taskId, const standins::Json& body);
  // Pays an accepted task, or accepts and pays a delivered one (the whole amount to whoever
  // delivered last).
  Reply pay(const User& user, std::int64_t taskId);
  Reply events(const User& user, std::int64_t after);

  static standins::Json taskJSON(const Task& task);
  static standins::Json applicationJSON(const Application& application);
  static standins::Json deliveryJSON(const Delivery& delivery);

 private:
  std::vector<std::int64_t> workers(std::int64_t taskId);
  std::optional<standins::Json> defaultAllocation(const Task& task);
  Store& store_;
};

Reply refuse(int status, const std::string& error, const std::string& message);

}  // namespace web
