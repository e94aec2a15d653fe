// The WebView2 shell's in-app origin's addresses and the bridge's messages, without a web view.
#include <gtest/gtest.h>

#include "shell/webview2/window/address.h"
#include "shell/webview2/window/message.h"

namespace {

using namespace shell::webview2;

TEST(InAppAddress, OriginCheck) {
  const struct {
    const char* address;
    bool inApp;
  } cases[] = {
      {"morvex://app/", true},
      {"morvex://app", true},
      {"MORVEX://APP/index.html?x=1#top", true},
      {"morvex://app/_shell/runtime.js", true},
      {"morvex://app.example.com/", false},
      {"morvex://app:8080/", false},
      {"morvex://user@app/", false},
      {"morvex://ap/", false},
      {"morvex://apps/", false},
      {"morvex:app", false},
      {"morvex:/app/", false},
      {"https://app/", false},
      {"http://127.0.0.1:8080/", false},
      {"https://evil.example/morvex://app/", false},
      {"about:blank", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(isInAppOrigin(c.address), c.inApp) << c.address;
}

TEST(InAppAddress, StartPage) {
  EXPECT_EQ(resolveStartPage("http://127.0.0.1:8080"), "http://127.0.0.1:8080");
  EXPECT_EQ(resolveStartPage("https://www.morvex.cn/x"), "https://www.morvex.cn/x");
  EXPECT_EQ(resolveStartPage("index.html"), "morvex://app/index.html");
  EXPECT_EQ(resolveStartPage("/index.html"), "morvex://app/index.html");
  EXPECT_EQ(resolveStartPage(""), "morvex://app/");
}

TEST(InAppAddress, RequestPathAndOrigin) {
  EXPECT_EQ(requestPath("morvex://app"), "/");
  EXPECT_EQ(requestPath("morvex://app/"), "/");
  EXPECT_EQ(requestPath("morvex://app?a=1"), "/?a=1");
  EXPECT_EQ(requestPath("morvex://app/_shell/runtime.js?v=2#x"), "/_shell/runtime.js?v=2");
  EXPECT_EQ(originOf("http://127.0.0.1:8080/client/session"), "http://127.0.0.1:8080");
  EXPECT_EQ(originOf("HTTPS://User@WWW.Morvex.CN/x"), "https://www.morvex.cn");
  EXPECT_EQ(originOf("about:blank"), "");
}

TEST(BridgeMessage, Calls) {
  auto m = parseBridgeMessage(R"({"id": 7, "call": "morvex.WindowService.Close"})");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->id, 7);
  EXPECT_EQ(m->call, "morvex.WindowService.Close");
  EXPECT_FALSE(m->move);

  m = parseBridgeMessage(
      " {\"call\":\"a.\\u0042\\n\\\"c\\ud83d\\ude00\",\"id\":9007199254740991,\"x\":[1]} ");
  EXPECT_FALSE(m) << "a nested value makes the message unreadable";

  m = parseBridgeMessage(
      "{\"call\":\"a.\\u0042\\\"\\ud83d\\ude00\",\"id\":9007199254740991,\"x\":null}");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->id, 9007199254740991LL);
  EXPECT_EQ(m->call, "a.B\"\xf0\x9f\x98\x80");

  m = parseBridgeMessage(R"({"move": true})");
  ASSERT_TRUE(m);
  EXPECT_TRUE(m->move);
}

TEST(BridgeMessage, Refused) {
  const char* refused[] = {
      "",
      "null",
      "\"morvex.WindowService.Close\"",
      "[7, \"morvex.WindowService.Close\"]",
      R"({"id": 7})",
      R"({"call": "morvex.WindowService.Close"})",
      R"({"id": "7", "call": "morvex.WindowService.Close"})",
      R"({"id": 7.5, "call": "morvex.WindowService.Close"})",
      R"({"id": 1e300, "call": "morvex.WindowService.Close"})",
      R"({"id": 7, "call": ""})",
      R"({"id": 7, "call": 1})",
      R"({"id": 7, "call": "x"} trailing)",
      R"({"id": 7, "call": "x",})",
      R"({"id": 7 "call": "x"})",
      R"({"id": 7, "call": "\ud800"})",
      "{\"id\": 7, \"call\": \"a\x01\"}",
      R"({"move": false})",
      R"({"move": 1})",
  };
  for (const char* json : refused) EXPECT_FALSE(parseBridgeMessage(json)) << json;
}

TEST(BridgeMessage, Answers) {
  EXPECT_EQ(answerJson(7), R"({"id":7})");
  EXPECT_EQ(answerJson(-3, "unknown operation: a\"b\\c\n"),
            R"({"id":-3,"error":"unknown operation: a\"b\\c\u000a"})");
}

}  // namespace
