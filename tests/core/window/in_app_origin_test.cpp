// The in-app origin's rule on addresses as an engine's parser read them, and the requests of
// the origin that ask for the runtime script.
#include "shell/core/window/in_app_origin.h"

#include <gtest/gtest.h>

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

}  // namespace
