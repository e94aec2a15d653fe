// Logs in to the web service and copies the login's event feed into the inbox: retries the
// login every 250 ms until the service answers, then asks GET /api/events?after=N every
// 500 ms and appends each new event as one line. Runs until the process ends.
#pragma once

#include "agent/inbox.h"
#include "agent/session.h"
#include "agent/web_link.h"

namespace agent {

[[noreturn]] void followFeed(const WebLink& web, Session& session, const Inbox& inbox);

}  // namespace agent
