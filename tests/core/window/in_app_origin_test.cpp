// The in-app origin's rule on addresses as an engine's parser read them, and the answers to its
// requests: the runtime script the shell's own, everything else the host's handler's, none for
// a frame.
#include "shell/core/window/in_app_origin.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using shell::core::Authority;

TEST(InAppOrigin, Origin) { EXPECT_EQ(shell::core::inAppOrigin(), "morvex://app"); }

TEST(InAppOrigin, OnlyTheSchemeAndHostWithoutPortOrUser) {
  const struct {
    const char* name;
    Authority address;
    bool inApp;
  } cases[] = {
      {"itself", {"morvex", "app"}, true},
      {"upper_case", {"MORVEX", "APP"}, true},
      {"mixed_case", {"Morvex", "aPp"}, true},
      {"a_port", {"morvex", "app", true, false}, false},
      {"a_user", {"morvex", "app", false, true}, false},
      {"another_host", {"morvex", "other"}, false},
      {"a_longer_host", {"morvex", "app.example.com"}, false},
      {"a_shorter_host", {"morvex", "ap"}, false},
      {"no_host", {"morvex", ""}, false},
      {"another_scheme", {"https", "app"}, false},
      {"a_longer_scheme", {"morvexx", "app"}, false},
      {"nothing", {"", ""}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(shell::core::isInAppOrigin(c.address), c.inApp) << c.name;
}

TEST(InAppOrigin, RuntimeScriptRequests) {
  EXPECT_TRUE(shell::core::asksForRuntimeScript("/_shell/runtime.js"));
  EXPECT_TRUE(shell::core::asksForRuntimeScript("/_shell/runtime.js?v=2"));
  EXPECT_TRUE(shell::core::asksForRuntimeScript("/_shell/runtime.js?"));
  EXPECT_FALSE(shell::core::asksForRuntimeScript("/_shell/runtime.jsx"));
  EXPECT_FALSE(shell::core::asksForRuntimeScript("/_shell/runtime.js/"));
  EXPECT_FALSE(shell::core::asksForRuntimeScript("/_shell/"));
  EXPECT_FALSE(shell::core::asksForRuntimeScript("/_SHELL/runtime.js"));
  EXPECT_FALSE(shell::core::asksForRuntimeScript("/x?/_shell/runtime.js"));
  EXPECT_FALSE(shell::core::asksForRuntimeScript("/"));
  EXPECT_FALSE(shell::core::asksForRuntimeScript(""));
}

TEST(InAppOrigin, NeverInAFrame) {
  using shell::core::InAppRequestFor;
  EXPECT_TRUE(shell::core::inAppRequestRefused(InAppRequestFor::FrameDocument));
  EXPECT_FALSE(shell::core::inAppRequestRefused(InAppRequestFor::TopDocument))
      << "a window's page of the in-app origin is not the host's to refuse";
  EXPECT_FALSE(shell::core::inAppRequestRefused(InAppRequestFor::Resource))
      << "the shell page's own script, styles and images";
}

TEST(InAppOrigin, TheShellAnswersItsScriptAndTheHandlerTheRest) {
  std::vector<shell::AssetRequest> handed;
  const shell::AssetHandler handler = [&handed](const shell::AssetRequest& request) {
    handed.push_back(request);
    return shell::AssetResponse{"text/html; charset=utf-8", "page of " + request.path};
  };
  const std::string script = "/* the runtime */";
  for (const char* path : {"/_shell/runtime.js", "/_shell/runtime.js?v=2"}) {
    const auto answer = shell::core::answerInAppRequest({"GET", path}, script, handler);
    ASSERT_TRUE(answer) << path;
    EXPECT_EQ(answer->contentType, "text/javascript; charset=utf-8") << path;
    EXPECT_EQ(answer->body, script) << path;
    EXPECT_TRUE(shell::core::answerInAppRequest({"GET", path}, script, nullptr))
        << "the script needs no handler: " << path;
  }
  EXPECT_TRUE(handed.empty()) << "the handler saw the runtime script's request";

  const auto page = shell::core::answerInAppRequest({"POST", "/a/b?c=1"}, script, handler);
  ASSERT_TRUE(page);
  EXPECT_EQ(page->contentType, "text/html; charset=utf-8");
  EXPECT_EQ(page->body, "page of /a/b?c=1");
  ASSERT_EQ(handed.size(), 1u);
  EXPECT_EQ(handed[0].method, "POST");
  EXPECT_EQ(handed[0].path, "/a/b?c=1");

  EXPECT_FALSE(shell::core::answerInAppRequest({"GET", "/"}, script, nullptr))
      << "without a handler the rest gets no answer";
}

}  // namespace
