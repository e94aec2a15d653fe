// The web service's JSON API, used by the local agent. Every route but the login needs the
// header "Authorization: Bearer TOKEN" with a token from POST /api/agent/login.
//
//   POST /api/agent/login            {"account": NAME}, default "主人"
//                                    -> {"token", "user", "feed"}
//   GET  /api/me                     -> {"id", "name"}
//   GET  /api/tasks[?scope=published|applied]   -> {"tasks": [...]}
//   POST /api/tasks                  task body -> 201 task, or 400 task_validation_failed
//   GET  /api/tasks/ID               -> task with "applications" and "deliveries"
//   POST /api/tasks/ID/apply         {"message"} -> 201 application
//   POST /api/tasks/ID/submit        {"content", "files"} -> 201 delivery
//   POST /api/tasks/ID/accept        allocations -> task
//   POST /api/tasks/ID/pay           {} -> task
//   POST /api/apply/ID/review        {"status": "approved"|"rejected", "note"} -> application
//   GET  /api/events?after=N         -> {"feed", "events": [...]}: the user's events after N
#pragma once

#include <httplib.h>

#include "web/market.h"
#include "web/store.h"

namespace web {

// The account that the development login gives when the body names none.
inline constexpr const char* kDefaultAccount = "主人";

void addJSONRoutes(httplib::Server& server, Store& store, Market& market);

}  // namespace web
