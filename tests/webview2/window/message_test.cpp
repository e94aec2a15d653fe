// The bridge's messages between the page and the WebView2 shell, without a web view.
#include "shell/webview2/window/message.h"

#include <gtest/gtest.h>

namespace {

using namespace shell::webview2;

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
