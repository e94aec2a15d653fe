// What the local agent answers on the loopback address:
//
//   GET /local/session   200 {"token", "user", "server"} once logged in, else 401
//                        {"error": "not_logged_in"}. Pages of the host's in-app origin
//                        (morvex://app) may read it across origins; no other origin may.
//   the task routes      GET /api/tasks[?scope=published|applied], POST /api/tasks,
//                        GET /api/tasks/ID, POST /api/tasks/ID/(apply|submit|accept|pay),
//                        POST /api/apply/ID/review: carried to the web service with the login
//                        token; its status and JSON body come back unchanged.
//
// Errors of the agent's own: 401 not_logged_in (GET /local/session), 503 not_logged_in (a task
// route before the login), 502 web_service_unavailable, 404 not_found, 403 host_not_allowed
// (a Host header other than 127.0.0.1 or localhost with the agent's port: a page on another
// name pointed at this address) and 403 origin_not_allowed (a task route called by a web page:
// browsers send Origin, the client script does not).
#pragma once

#include <httplib.h>

#include <string>

#include "agent/session.h"
#include "agent/web_link.h"

namespace agent {

inline constexpr const char* kInAppOrigin = "morvex://app";

void addLocalRoutes(httplib::Server& server, const WebLink& web, Session& session,
                    const std::string& serverURL, int port);

}  // namespace agent
