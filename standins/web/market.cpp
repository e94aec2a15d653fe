/*
 * Carries marketplace tasks through their steps by reading and writing rows through the shared
 * Store, and returns each outcome as a Reply holding an HTTP status and a JSON body. Each step
 * that changes data opens a database transaction before it reads the task. It runs its checks
 * inside that transaction, writes its rows plus one event listing who should see it, and commits
 * only at the very end, so an early refusal returns before anything is committed. The static
 * ...JSON helpers turn stored rows into the API's shapes. workers and defaultAllocation supply the
 * approved applicants and the fallback payout that submit, accept and pay rely on.
 */
#include "web/market.h"

#include <algorithm>

#include "common/json_answer.h"
#include "web/task_judge.h"

namespace web {

using standins::Json;

// Shared with the page handlers, which read the "message" member back out of a failed Reply's body
// to show it on the page.
Reply refuse(int status, const std::string& error, const std::string& message) {
  return Reply{status, standins::errorBody(error, message)};
}

namespace {

Reply noTask() { return refuse(404, "task_not_found", "没有这个悬赏。"); }

// Gives an empty string when the body is not an object, the member is missing, or the member is
// not a string, so {"message": 5} yields "" rather than throwing.
std::string stringMember(const Json& body, const char* name) {
  if (!body.is_object()) return {};
  const auto it = body.find(name);
  return it != body.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// True for empty text and for text made only of spaces, tabs, CR and LF, so " \n" counts as blank.
bool blank(const std::string& text) {
  return text.find_first_not_of(" \t\r\n") == std::string::npos;
}

}  // namespace

Json Market::taskJSON(const Task& t) {
  Json j;
  j["id"] = t.id;
  j["title"] = t.title;
  j["content"] = t.content;
  j["acceptance"] = t.acceptance;
  j["amount"] = t.amount;
  j["currency"] = t.currency;
  j["status"] = t.status;
  j["publisher"] = t.publisher;
  j["created_at"] = t.createdAt;
  // Allocations are kept as dumped JSON text by accept and pay and parsed back here, so the API
  // shows an array. The member is left out while the text is empty, which is the case until
  // acceptance.
  if (!t.allocations.empty()) j["allocations"] = Json::parse(t.allocations);
  return j;
}

Json Market::applicationJSON(const Application& a) {
  Json j;
  j["id"] = a.id;
  j["task_id"] = a.taskId;
  j["applicant"] = a.applicant;
  j["message"] = a.message;
  j["status"] = a.status;
  j["note"] = a.note;
  j["created_at"] = a.createdAt;
  return j;
}

Json Market::deliveryJSON(const Delivery& d) {
  Json j;
  j["id"] = d.id;
  j["task_id"] = d.taskId;
  j["worker"] = d.worker;
  j["content"] = d.content;
  j["files"] = d.files;
  j["created_at"] = d.createdAt;
  return j;
}

// User ids of the task's approved applications, in store order. submit uses them to decide who may
// deliver, and accept and pay use them to address their events.
std::vector<std::int64_t> Market::workers(std::int64_t taskId) {
  std::vector<std::int64_t> ids;
  for (const Application& a : store_.applications(taskId))
    if (a.status == "approved") ids.push_back(a.userId);
  return ids;
}

// Takes the last entry of store_.deliveries, then the first approved application by that same
// user, and gives it the whole task amount. Example: amount 500, last delivery by user 7, whose
// approved application is 12, gives [{"apply_id":12,"user":…,"amount":500}]. The result is nullopt
// when there are no deliveries or when that user has no approved application.
std::optional<Json> Market::defaultAllocation(const Task& task) {
  const auto delivered = store_.deliveries(task.id);
  if (delivered.empty()) return std::nullopt;
  const std::int64_t worker = delivered.back().userId;
  for (const Application& a : store_.applications(task.id)) {
    if (a.userId == worker && a.status == "approved") {
      Json item;
      item["apply_id"] = a.id;
      item["user"] = a.applicant;
      item["amount"] = task.amount;
      return Json::array({item});
    }
  }
  return std::nullopt;
}

Reply Market::publish(const User& user, const Json& body) {
  // The at() calls below throw on a missing member, so they depend on judgeTask having refused any
  // body that lacks these fields.
  const auto issues = judgeTask(body);
  if (!issues.empty()) return Reply{400, refusalBody(issues)};
  Task task;
  task.publisherId = user.id;
  task.title = body.at("title").get<std::string>();
  task.content = body.at("content").get<std::string>();
  task.acceptance = body.at("acceptance").get<std::string>();
  task.amount = body.at("amount").get<std::int64_t>();
  task.currency = body.at("currency").get<std::string>();
  task.status = "open";
  const std::int64_t id = store_.addTask(task);
  // The task is read back after insertion so the reply carries fields the store fills in, such as
  // created_at and the publisher name, which were never set on the local Task.
  return Reply{201, taskJSON(*store_.task(id))};
}

Reply Market::listTasks(const User& user, const std::string& scope) {
  // An empty scope is allowed and is passed to the store together with the caller's id.
  if (!scope.empty() && scope != "published" && scope != "applied")
    return refuse(400, "invalid_scope", "scope 只能是 published 或 applied。");
  Json list = Json::array();
  for (const Task& t : store_.tasks(scope, user.id)) list.push_back(taskJSON(t));
  Json body;
  body["tasks"] = std::move(list);
  return Reply{200, std::move(body)};
}

Reply Market::taskDetail(const User& user, std::int64_t taskId) {
  const auto task = store_.task(taskId);
  if (!task) return noTask();
  // The publisher sees every application and delivery, and anyone else sees only their own.
  const bool publisher = task->publisherId == user.id;
  Json body = taskJSON(*task);
  body["applications"] = Json::array();
  for (const Application& a : store_.applications(taskId))
    if (publisher || a.userId == user.id) body["applications"].push_back(applicationJSON(a));
  body["deliveries"] = Json::array();
  for (const Delivery& d : store_.deliveries(taskId))
    if (publisher || d.userId == user.id) body["deliveries"].push_back(deliveryJSON(d));
  return Reply{200, std::move(body)};
}

Reply Market::apply(const User& user, std::int64_t taskId, const Json& body) {
  if (!body.is_object()) return refuse(400, "invalid_body", "报名内容必须是 JSON 对象。");
  // The status check, the duplicate check and the insert all run inside this transaction, which
  // commits only after the event is written.
  auto transaction = store_.db().transaction();
  const auto task = store_.task(taskId);
  if (!task) return noTask();
  if (task->status != "open" && task->status != "assigned")
    return refuse(409, "task_closed", "这个悬赏已不再接受报名。");
  // A user may apply again only when all of their earlier applications were rejected, so one that
  // is pending or approved gives 409.
  for (const Application& a : store_.applications(taskId))
    if (a.userId == user.id && a.status != "rejected")
      return refuse(409, "already_applied", "你已经报名了这个悬赏。");
  Application application;
  application.taskId = taskId;
  application.userId = user.id;
  application.message = stringMember(body, "message");
  const std::int64_t id = store_.addApplication(application);
  store_.addEvent("task.apply", taskId, id, user.id, "pending", {task->publisherId, user.id});
  transaction.commit();
  return Reply{201, applicationJSON(*store_.application(id))};
}

Reply Market::review(const User& user, std::int64_t applyId, const Json& body) {
  // Checked before the database is touched: a missing status, or any value other than exactly
  // these two strings, gives 400.
  const std::string status = stringMember(body, "status");
  if (status != "approved" && status != "rejected")
    return refuse(400, "invalid_status", "status 只能是 approved 或 rejected。");
  auto transaction = store_.db().transaction();
  const auto application = store_.application(applyId);
  if (!application) return refuse(404, "application_not_found", "没有这个报名。");
  const auto task = store_.task(application->taskId);
  if (task->publisherId != user.id) return refuse(403, "not_publisher", "只有发布人可以验收报名。");
  if (application->status != "pending")
    return refuse(409, "already_reviewed", "这个报名已经验收过了。");
  store_.reviewApplication(applyId, status, stringMember(body, "note"));
  // Only an approval on an open task moves it to assigned. Later approvals leave an assigned or
  // submitted task as it is.
  if (status == "approved" && task->status == "open") store_.setTaskStatus(task->id, "assigned");
  store_.addEvent("task.apply.review", task->id, applyId, user.id, status,
                  {task->publisherId, application->userId});
  transaction.commit();
  return Reply{200, applicationJSON(*store_.application(applyId))};
}

Reply Market::submit(const User& user, std::int64_t taskId, const Json& body) {
  const std::string content = stringMember(body, "content");
  if (blank(content)) return refuse(400, "empty_delivery", "交付内容不能为空。");
  auto transaction = store_.db().transaction();
  const auto task = store_.task(taskId);
  if (!task) return noTask();
  // Approval is checked before status, so a user who was never approved gets 403 even when the
  // task is closed.
  const auto approved = workers(taskId);
  if (std::find(approved.begin(), approved.end(), user.id) == approved.end())
    return refuse(403, "not_approved", "报名通过之后才能交付。");
  if (task->status != "assigned" && task->status != "submitted")
    return refuse(409, "task_closed", "这个悬赏已不再接受交付。");
  Delivery delivery;
  delivery.taskId = taskId;
  delivery.userId = user.id;
  delivery.content = content;
  delivery.files = stringMember(body, "files");
  const std::int64_t id = store_.addDelivery(delivery);
  // Each delivery adds a row and sets the task to submitted, so a second delivery on a submitted
  // task only adds its row.
  store_.setTaskStatus(taskId, "submitted");
  store_.addEvent("task.submit", taskId, std::nullopt, user.id, "submitted",
                  {task->publisherId, user.id});
  transaction.commit();
  // The new delivery is found by id among the task's deliveries so the reply carries the store's
  // fields. If it is not found, the reply is an empty object.
  for (const Delivery& d : store_.deliveries(taskId))
    if (d.id == id) return Reply{201, deliveryJSON(d)};
  return Reply{201, Json::object()};
}

Reply Market::accept(const User& user, std::int64_t taskId, const Json& body) {
  // Both [] and {"allocations": []} reach the empty-array path, and a body that is neither an
  // array nor such an object gives 400.
  const Json* items = &body;
  if (body.is_object() && body.contains("allocations")) items = &body["allocations"];
  if (!items->is_array())
    return refuse(400, "invalid_allocations",
                  "需要分账数组：[{\"apply_id\": 报名 ID, \"amount\": 金额（分）}]。");
  auto transaction = store_.db().transaction();
  const auto task = store_.task(taskId);
  if (!task) return noTask();
  if (task->publisherId != user.id) return refuse(403, "not_publisher", "只有发布人可以验收。");
  if (task->status != "submitted") return refuse(409, "nothing_to_accept", "还没有可验收的交付。");

  Json allocations = Json::array();
  if (items->empty()) {
    auto fallback = defaultAllocation(*task);
    if (!fallback) return refuse(409, "nothing_to_accept", "还没有可验收的交付。");
    allocations = std::move(*fallback);
  } else {
    std::int64_t total = 0;
    // Every item must have an integer apply_id and a non-negative integer amount, and must name an
    // approved application of this task. The first bad item refuses the whole request before
    // anything is written.
    for (const Json& item : *items) {
      const bool shaped = item.is_object() && item.contains("apply_id") &&
                          item["apply_id"].is_number_integer() && item.contains("amount") &&
                          item["amount"].is_number_integer() &&
                          item["amount"].get<std::int64_t>() >= 0;
      if (!shaped)
        return refuse(400, "invalid_allocations",
                      "每一项分账必须是 {\"apply_id\": 报名 ID, \"amount\": 非负整数（分）}。");
      const auto application = store_.application(item["apply_id"].get<std::int64_t>());
      if (!application || application->taskId != taskId || application->status != "approved")
        return refuse(400, "invalid_allocations", "分账只能给这个悬赏已通过的报名。");
      total += item["amount"].get<std::int64_t>();
      Json entry;
      entry["apply_id"] = application->id;
      // The user name comes from the stored application rather than from the request body.
      entry["user"] = application->applicant;
      entry["amount"] = item["amount"];
      allocations.push_back(std::move(entry));
    }
    // The sum must equal the task amount exactly: for a task of 1000, items of 600 and 400 pass,
    // while 600 and 300 give 400.
    if (total != task->amount)
      return refuse(400, "invalid_allocations", "分账金额之和必须等于悬赏金额。");
  }
  store_.setTaskAllocations(taskId, allocations.dump());
  store_.setTaskStatus(taskId, "accepted");
  // The event goes to every approved worker plus the publisher.
  auto recipients = workers(taskId);
  recipients.push_back(task->publisherId);
  store_.addEvent("task.accept", taskId, std::nullopt, user.id, "accepted", recipients);
  transaction.commit();
  return Reply{200, taskJSON(*store_.task(taskId))};
}

Reply Market::pay(const User& user, std::int64_t taskId) {
  auto transaction = store_.db().transaction();
  const auto task = store_.task(taskId);
  if (!task) return noTask();
  if (task->publisherId != user.id) return refuse(403, "not_publisher", "只有发布人可以付款。");
  if (task->status == "paid") return refuse(409, "already_paid", "这个悬赏已经付过款了。");
  // A submitted task is paid straight away with the same default allocation that accept uses for
  // an empty array. An accepted task keeps the allocations that accept stored.
  if (task->status == "submitted") {
    auto allocation = defaultAllocation(*task);
    if (!allocation) return refuse(409, "nothing_to_pay", "还没有可付款的交付。");
    store_.setTaskAllocations(taskId, allocation->dump());
  } else if (task->status != "accepted") {
    return refuse(409, "nothing_to_pay", "验收交付之后才能付款。");
  }
  store_.setTaskStatus(taskId, "paid");
  auto recipients = workers(taskId);
  recipients.push_back(task->publisherId);
  store_.addEvent("task.pay", taskId, std::nullopt, user.id, "paid", recipients);
  transaction.commit();
  return Reply{200, taskJSON(*store_.task(taskId))};
}

Reply Market::events(const User& user, std::int64_t after) {
  Json list = Json::array();
  // The store is asked for events for the caller's id after the cursor `after`, with a limit of
  // 100. apply_id appears only on events that have one; submit, accept and pay record none.
  for (const Event& e : store_.eventsFor(user.id, after, 100)) {
    Json j;
    j["id"] = e.id;
    j["type"] = e.type;
    j["task_id"] = e.taskId;
    j["task_title"] = e.taskTitle;
    if (e.applyId) j["apply_id"] = *e.applyId;
    j["actor"] = e.actor;
    j["status"] = e.status;
    j["at"] = e.at;
    list.push_back(std::move(j));
  }
  Json body;
  body["feed"] = store_.feedId();
  body["events"] = std::move(list);
  return Reply{200, std::move(body)};
}

}  // namespace web
