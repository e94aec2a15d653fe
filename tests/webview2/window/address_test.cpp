// The in-app origin's addresses as the WebView2 shell reads them, without a web view.
#include "shell/webview2/window/address.h"

#include <gtest/gtest.h>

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

}  // namespace
