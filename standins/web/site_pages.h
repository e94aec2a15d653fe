// The pages a person uses in the host's window, and the browser logins.
//
//   GET  /                    task list (newest first; reloads itself when a task is added)
//   GET  /tasks/latest        {"latest": id of the newest task, 0 when none}
//   GET  /tasks/ID            task page: description, acceptance, applications, deliveries,
//                             the apply form and, once approved, the deliver form
//   POST /tasks/ID/apply      form "message"
//   POST /tasks/ID/deliver    form "content", "files"
//   GET  /download/windows    about the Windows desktop program
//   GET  /login, POST /login  a person logs in by name (form "name", "next"); no password
//   POST /logout
//   POST /client/session      form "token", "next": logs the browser in as the token's user
//                             and redirects to "next" when it is a path on this site, else "/"
//
// A login is the cookie "morvex_session" (SameSite=None; Secure, so that it also holds in a
// frame of the host's in-app page) and its twin "morvex_session_lax" (SameSite=Lax, for
// browsers that keep no Secure cookie from plain http); either one is enough.
#pragma once

#include <httplib.h>

#include "web/market.h"
#include "web/store.h"

namespace web {

void addSitePages(httplib::Server& server, Store& store, Market& market);

}  // namespace web
