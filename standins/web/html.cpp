/*
 * Builds the HTML text of the web service's pages: escaping, money and status texts, and the
 * shared page frame with its style sheet and header.
 */
#include "web/html.h"

#include <httplib.h>

#include <cstdio>

namespace web {

// Covers all five HTML-special characters, so escaped text can sit in element content or in
// single- or double-quoted attribute values.
std::string escape(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// Amounts are in fen, 100 to the yuan: -505 gives "-5.05 元" and 7 gives "0.07 元".
std::string yuan(std::int64_t fen) {
  char text[64];
  const char* sign = fen < 0 ? "-" : "";
  // Negating in unsigned arithmetic gives the right magnitude even for the smallest int64, whose
  // positive value an int64 cannot hold.
  const std::uint64_t magnitude =
      fen < 0 ? 0 - static_cast<std::uint64_t>(fen) : static_cast<std::uint64_t>(fen);
  std::snprintf(text, sizeof text, "%s%llu.%02llu 元", sign,
                static_cast<unsigned long long>(magnitude / 100),
                static_cast<unsigned long long>(magnitude % 100));
  return text;
}

// An unknown status is shown as its raw value.
std::string taskStatusLabel(const std::string& status) {
  if (status == "open") return "报名中";
  if (status == "assigned") return "进行中";
  if (status == "submitted") return "已交付";
  if (status == "accepted") return "已验收";
  if (status == "paid") return "已付款";
  return status;
}

// Unknown statuses pass through unchanged, as with task statuses.
std::string applicationStatusLabel(const std::string& status) {
  if (status == "pending") return "待验收";
  if (status == "approved") return "已通过";
  if (status == "rejected") return "未通过";
  return status;
}

namespace {

const char* kStyle = R"css(
body{margin:0;font-family:"WenQuanYi Micro Hei","Microsoft YaHei",sans-serif;background:#f3f5f7;color:#1d2733}
header{display:flex;align-items:center;gap:24px;padding:14px 28px;background:#fff;border-bottom:1px solid #dde3ea}
header .brand{font-size:20px;font-weight:bold;color:#1f6feb;text-decoration:none}
header nav a{margin-right:16px;color:#1d2733;text-decoration:none}
header .who{margin-left:auto;font-size:14px}
header form{display:inline}
main{max-width:960px;margin:24px auto;padding:0 24px}
.card{background:#fff;border:1px solid #dde3ea;border-radius:8px;padding:16px 20px;margin-bottom:14px}
.card h2,.card h3{margin:0 0 8px}
.meta{color:#5b6b7c;font-size:14px}
.amount{color:#d4380d;font-weight:bold}
.status{display:inline-block;padding:1px 8px;border-radius:10px;background:#e6f0ff;color:#1f6feb;font-size:13px}
pre{white-space:pre-wrap;font-family:inherit;margin:6px 0}
textarea,input[type=text]{width:100%;box-sizing:border-box;padding:8px;border:1px solid #c5ced8;border-radius:6px;font:inherit}
button{margin-top:8px;padding:6px 18px;border:0;border-radius:6px;background:#1f6feb;color:#fff;font:inherit;cursor:pointer}
.link{background:none;color:#1f6feb;padding:0;margin:0}
.error{background:#fff1f0;border-color:#ffa39e;color:#a8071a}
a.task{color:#1d2733;text-decoration:none}
)css";

}  // namespace

// The title and the user's name are escaped here, but body goes in as given, so callers must
// escape any text inside it.
std::string page(const std::string& title, const std::optional<User>& user,
                 const std::string& currentPath, const std::string& body) {
  std::string who;
  if (user) {
    who = "已登录：" + escape(user->name) +
          " <form method=\"post\" action=\"/logout\"><button class=\"link\">退出登录</button>"
          "</form>";
  } else {
    // The login link carries the current path, URL-encoded, as next, so that the login page can
    // return there afterwards.
    who =
        "<a href=\"/login?next=" + httplib::detail::encode_query_param(currentPath) + "\">登录</a>";
  }
  return "<!doctype html><html lang=\"zh-CN\"><head><meta charset=\"utf-8\"><title>" +
         escape(title) + " - 墨芮</title><style>" + kStyle +
         "</style></head><body><header><a class=\"brand\" href=\"/\">墨芮</a><nav>"
         "<a href=\"/\">悬赏</a><a href=\"/download/windows\">下载桌面端</a></nav>"
         "<span class=\"who\">" +
         who + "</span></header><main>" + body + "</main></body></html>";
}

}  // namespace web
