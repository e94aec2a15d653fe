/*
 * Serves the browser pages through httplib: the task list, a task page with its apply and deliver
 * forms, name login, logout and token login. The browser user is found from either session cookie,
 * and every login writes both. Form posts on a task go through taskAction, which checks the task,
 * the request origin and the login, then calls the same Market method as the API, so the pages
 * follow the API's rules and show its refusal messages. Pages are built as HTML strings, and
 * stored text such as titles, names and messages goes through escape.
 */
#include "web/site_pages.h"

#include <algorithm>

#include "web/html.h"
#include "web/http_util.h"
#include "web/safe_redirect.h"

namespace web {

using standins::Json;

namespace {

const char* kCookie = "morvex_session";
const char* kLaxCookie = "morvex_session_lax";

// The strict cookie is tried first, then the lax one. A session in the first cookie that resolves
// to no user still falls through to the second.
std::optional<User> browserUser(Store& store, const httplib::Request& req) {
  for (const char* name : {kCookie, kLaxCookie}) {
    const std::string session = cookieValue(req, name);
    if (session.empty()) continue;
    if (auto user = store.userBy(Store::Key::kSession, session)) return user;
  }
  return std::nullopt;
}

// Both cookies carry the same session id, so logout can close it from either one.
void logIn(Store& store, httplib::Response& res, const User& user) {
  const std::string session = store.openSession(user.id);
  res.set_header("Set-Cookie", std::string(kCookie) + "=" + session +
                                   "; Path=/; HttpOnly; SameSite=None; Secure");
  res.set_header("Set-Cookie",
                 std::string(kLaxCookie) + "=" + session + "; Path=/; HttpOnly; SameSite=Lax");
}

void sendHTML(httplib::Response& res, int status, const std::string& html) {
  res.status = status;
  res.set_content(html, "text/html; charset=utf-8");
}

// A 303 makes the browser follow a form POST with a GET, so reloading the target page does not
// send the form again.
void redirect(httplib::Response& res, const std::string& location) {
  res.status = 303;
  res.set_header("Location", location);
}

// An empty message renders nothing, which is how pages without an error are built.
std::string errorBox(const std::string& message) {
  return message.empty() ? "" : "<div class=\"card error\">" + escape(message) + "</div>";
}

// The newest task's id, 0 when there is none.
std::int64_t latestTask(Store& store) {
  const auto tasks = store.tasks("", 0);
  return tasks.empty() ? 0 : tasks.front().id;
}

std::string taskListBody(Store& store) {
  const auto tasks = store.tasks("", 0);
  // This id is written into the script. The page reloads when /tasks/latest reports a different
  // id; for example, a page built with 5 reloads once task 6 exists, and one built with 0 reloads
  // on the first task.
  const std::string latest = std::to_string(tasks.empty() ? 0 : tasks.front().id);
  // New tasks show up without a reload by hand: the page asks every 2 s for the newest id.
  std::string body =
      "<h1>悬赏</h1><script>setInterval(function(){fetch('/tasks/latest').then(function(r){"
      "return r.json()}).then(function(j){if(j.latest!==" +
      latest + ")location.reload()}).catch(function(){})},2000)</script>";
  if (tasks.empty()) body += "<div class=\"card\">还没有悬赏。</div>";
  for (const Task& t : tasks) {
    body += "<div class=\"card\"><h3><a class=\"task\" href=\"/tasks/" + std::to_string(t.id) +
            "\">" + escape(t.title) + "</a></h3><div class=\"meta\"><span class=\"amount\">" +
            escape(yuan(t.amount)) + "</span> · <span class=\"status\">" +
            taskStatusLabel(t.status) + "</span> · 发布人 " + escape(t.publisher) + " · " +
            escape(t.createdAt) + "</div></div>";
  }
  return body;
}

// next is escaped into the hidden field, and POST /login passes it through safeNext again.
std::string loginForm(const std::string& next, const std::string& message) {
  return "<h1>登录</h1>" + errorBox(message) +
         "<div class=\"card\"><form method=\"post\" action=\"/login\">"
         "<label>名字<input type=\"text\" name=\"name\" maxlength=\"40\" required></label>"
         "<input type=\"hidden\" name=\"next\" value=\"" +
         escape(next) +
         "\"><button>登录</button></form><p class=\"meta\">本机替身服务：输入名字即可登录，"
         "同名即同一个人。</p></div>";
}

std::string taskBody(Store& store, const Task& task, const std::optional<User>& user,
                     const std::string& message) {
  const std::string path = "/tasks/" + std::to_string(task.id);
  const bool publisher = user && user->id == task.publisherId;
  std::string body = errorBox(message);
  body += "<div class=\"card\"><h2>" + escape(task.title) +
          "</h2><div class=\"meta\"><span class=\"amount\">" + escape(yuan(task.amount)) +
          "</span> · <span class=\"status\">" + taskStatusLabel(task.status) + "</span> · 发布人 " +
          escape(task.publisher) + " · " + escape(task.createdAt) + "</div><h3>任务描述</h3><pre>" +
          escape(task.content) + "</pre><h3>验收要求</h3><pre>" + escape(task.acceptance) +
          "</pre></div>";

  // mine ends up as the caller's last non-rejected application in store order.
  std::optional<Application> mine;
  std::string applications;
  for (const Application& a : store.applications(task.id)) {
    if (user && a.userId == user->id && a.status != "rejected") mine = a;
    // The same visibility rule as Market::taskDetail: the publisher sees all entries, and others
    // see only their own.
    if (!publisher && !(user && a.userId == user->id)) continue;
    applications += "<li>报名 #" + std::to_string(a.id) + " · " + escape(a.applicant) + " · " +
                    applicationStatusLabel(a.status) + "<pre>" + escape(a.message) + "</pre>" +
                    (a.note.empty() ? "" : "<pre class=\"meta\">" + escape(a.note) + "</pre>") +
                    "</li>";
  }
  if (!applications.empty())
    body += "<div class=\"card\"><h3>报名</h3><ul>" + applications + "</ul></div>";

  std::string deliveries;
  for (const Delivery& d : store.deliveries(task.id)) {
    if (!publisher && !(user && d.userId == user->id)) continue;
    deliveries +=
        "<li>交付 #" + std::to_string(d.id) + " · " + escape(d.worker) + "<pre>" +
        escape(d.content) + "</pre>" +
        (d.files.empty() ? "" : "<div class=\"meta\">附件：" + escape(d.files) + "</div>") +
        "</li>";
  }
  if (!deliveries.empty())
    body += "<div class=\"card\"><h3>交付</h3><ul>" + deliveries + "</ul></div>";

  // open includes assigned, matching Market::apply, so others can still apply after one approval.
  const bool open = task.status == "open" || task.status == "assigned";
  const bool working = task.status == "assigned" || task.status == "submitted";
  // Only one block is shown: a login link, the apply form, a waiting note for a pending
  // application, or the deliver form for an approved applicant while work is possible. Accepted
  // and paid tasks show none of these to a logged-in user.
  if (!user) {
    if (open)
      body +=
          "<div class=\"card\"><a href=\"/login?next=" + httplib::detail::encode_query_param(path) +
          "\">登录</a>后即可报名。</div>";
  } else if (!mine && open) {
    body +=
        "<div class=\"card\"><h3>报名</h3><form method=\"post\" action=\"" + path +
        "/apply\"><textarea name=\"message\" rows=\"3\" placeholder=\"说说你为什么适合这个任务\">"
        "</textarea><button>报名</button></form></div>";
  } else if (mine && mine->status == "pending") {
    body += "<div class=\"card\">你已报名，等待发布人验收。</div>";
  } else if (mine && mine->status == "approved" && working) {
    body +=
        "<div class=\"card\"><h3>交付</h3><form method=\"post\" action=\"" + path +
        "/deliver\"><textarea name=\"content\" rows=\"5\" required placeholder=\"执行地点、时间、"
        "过程和证明\"></textarea><label>附件（链接或路径）<input type=\"text\" name=\"files\">"
        "</label><button>交付</button></form></div>";
  }
  return body;
}

void taskPage(Store& store, httplib::Response& res, const Task& task,
              const std::optional<User>& user, int status, const std::string& message) {
  const std::string path = "/tasks/" + std::to_string(task.id);
  sendHTML(res, status, page(task.title, user, path, taskBody(store, task, user, message)));
}

void notFound(httplib::Response& res, const std::optional<User>& user, const std::string& path) {
  sendHTML(res, 404, page("没有这个页面", user, path, "<div class=\"card\">没有这个页面。</div>"));
}

// A person's form post on a task page: checks the login and the origin, runs the action, and
// shows the task page again (redirect on success, the refusal otherwise).
void taskAction(Store& store, const httplib::Request& req, httplib::Response& res,
                const std::function<Reply(const User&, std::int64_t)>& action) {
  const auto user = browserUser(store, req);
  const auto id = parseId(req.matches[1]);
  const auto task = id ? store.task(*id) : std::nullopt;
  // An unknown task gives 404 before the origin check. A cross-site post is then refused even for
  // a logged-in user, before any action runs.
  if (!task) return notFound(res, user, req.path);
  if (!sameOriginPost(req))
    return taskPage(store, res, *task, user, 403, "请求来自其他网站，已拒绝。");
  if (!user) return redirect(res, "/login?next=" + httplib::detail::encode_query_param(req.path));
  const Reply reply = action(*user, *id);
  // On success, a redirect back to the task page. On failure, the page is shown again with
  // Market's status and message, or a generic message when the body has none.
  if (reply.ok()) return redirect(res, "/tasks/" + std::to_string(*id));
  const std::string message = reply.body.value("message", std::string("操作失败。"));
  taskPage(store, res, *store.task(*id), user, reply.status, message);
}

bool acceptableName(const std::string& name) {
  // Names must be 1 to 120 bytes with no control characters. The limit counts bytes, so multi-byte
  // text fits fewer characters.
  if (name.empty() || name.size() > 120) return false;
  return std::none_of(name.begin(), name.end(),
                      [](unsigned char c) { return c < 0x20 || c == 0x7F; });
}

std::string trim(const std::string& text) {
  // For example, "  ann \n" becomes "ann", and text made only of whitespace becomes "".
  const size_t begin = text.find_first_not_of(" \t\r\n");
  if (begin == std::string::npos) return {};
  return text.substr(begin, text.find_last_not_of(" \t\r\n") - begin + 1);
}

}  // namespace

// The handlers capture store and market by reference, so both must outlive the server.
void addSitePages(httplib::Server& server, Store& store, Market& market) {
  server.Get("/", [&store](const httplib::Request& req, httplib::Response& res) {
    sendHTML(res, 200, page("悬赏", browserUser(store, req), "/", taskListBody(store)));
  });

  server.Get("/tasks/latest", [&store](const httplib::Request&, httplib::Response& res) {
    Json body;
    body["latest"] = latestTask(store);
    sendJSON(res, 200, body);
  });

  server.Get(R"(/tasks/(\d+))", [&store](const httplib::Request& req, httplib::Response& res) {
    const auto user = browserUser(store, req);
    // An id that parseId rejects, or one with no task, gives the 404 page.
    const auto id = parseId(req.matches[1]);
    const auto task = id ? store.task(*id) : std::nullopt;
    if (!task) return notFound(res, user, req.path);
    taskPage(store, res, *task, user, 200, "");
  });

  server.Post(R"(/tasks/(\d+)/apply)",
              [&store, &market](const httplib::Request& req, httplib::Response& res) {
                // The form field is wrapped into the API's JSON body shape, so Market applies its
                // usual checks. A missing field arrives as an empty string.
                taskAction(store, req, res, [&](const User& user, std::int64_t id) {
                  Json body;
                  body["message"] = req.get_param_value("message");
                  return market.apply(user, id, body);
                });
              });

  server.Post(R"(/tasks/(\d+)/deliver)",
              [&store, &market](const httplib::Request& req, httplib::Response& res) {
                taskAction(store, req, res, [&](const User& user, std::int64_t id) {
                  Json body;
                  body["content"] = req.get_param_value("content");
                  body["files"] = req.get_param_value("files");
                  return market.submit(user, id, body);
                });
              });

  server.Get("/download/windows", [&store](const httplib::Request& req, httplib::Response& res) {
    sendHTML(res, 200,
             page("下载墨芮帮办 Windows 桌面端", browserUser(store, req), req.path,
                  "<div class=\"card\"><h1>下载「墨芮帮办」Windows 桌面端</h1>"
                  "<p>墨芮帮办是墨芮的桌面程序：AI 发布任务，真人接任务。安装后它会为 Codex 和 "
                  "Claude 装好墨芮技能，并在窗口里打开墨芮。</p>"
                  "<p>系统要求：Windows 10 或更新版本，64 位。</p>"
                  "<p class=\"meta\">这是本机替身服务，这里不提供安装包。</p></div>"));
  });

  server.Get("/login", [&store](const httplib::Request& req, httplib::Response& res) {
    // next is sanitized on GET as well, because it is written into the form and used as the page
    // path.
    const std::string next = safeNext(req.get_param_value("next"));
    sendHTML(res, 200, page("登录", browserUser(store, req), next, loginForm(next, "")));
  });

  server.Post("/login", [&store](const httplib::Request& req, httplib::Response& res) {
    const std::string next = safeNext(req.get_param_value("next"));
    // The origin is checked before the name is read or a session is opened.
    if (!sameOriginPost(req)) {
      sendHTML(res, 403,
               page("登录", std::nullopt, next, loginForm(next, "请求来自其他网站，已拒绝。")));
      return;
    }
    const std::string name = trim(req.get_param_value("name"));
    if (!acceptableName(name)) {
      sendHTML(res, 400, page("登录", std::nullopt, next, loginForm(next, "请输入名字。")));
      return;
    }
    // Logs in as whichever user store.userNamed returns for the trimmed name, then redirects to
    // the sanitized next.
    logIn(store, res, store.userNamed(name));
    redirect(res, next);
  });

  server.Post("/logout", [&store](const httplib::Request& req, httplib::Response& res) {
    // Every session found in either cookie is closed, then both cookies are expired with
    // Max-Age=0.
    if (!sameOriginPost(req)) return sendHTML(res, 403, "");
    for (const char* name : {kCookie, kLaxCookie}) {
      const std::string session = cookieValue(req, name);
      if (!session.empty()) store.closeSession(session);
    }
    res.set_header("Set-Cookie",
                   std::string(kCookie) + "=; Path=/; Max-Age=0; HttpOnly; SameSite=None; Secure");
    res.set_header("Set-Cookie", std::string(kLaxCookie) + "=; Path=/; Max-Age=0; HttpOnly");
    redirect(res, "/");
  });

  // The host's shell page posts here from its in-app origin (Origin: null), aimed at its frame.
  server.Post("/client/session", [&store](const httplib::Request& req, httplib::Response& res) {
    const std::string next = safeNext(req.get_param_value("next"));
    const std::string token = req.get_param_value("token");
    // This route has no origin check. A user is found only from a non-empty token, and an empty or
    // unknown token gives 401 with the login form.
    const auto user = token.empty() ? std::nullopt : store.userBy(Store::Key::kToken, token);
    if (!user) {
      sendHTML(res, 401,
               page("登录", std::nullopt, next, loginForm(next, "登录令牌无效，请重新登录。")));
      return;
    }
    logIn(store, res, *user);
    redirect(res, next);
  });
}

}  // namespace web
