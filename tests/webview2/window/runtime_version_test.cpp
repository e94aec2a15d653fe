// The runtime's version floor, and the line a person reads when the runtime is missing or old.
#include "shell/webview2/window/runtime_version.h"

#include <gtest/gtest.h>

namespace {

using namespace shell::webview2;

TEST(RuntimeVersion, Floor) {
  EXPECT_EQ(runtimeMajorVersion("131.0.2903.40"), 131);
  EXPECT_EQ(runtimeMajorVersion("110.0.1587.40 beta"), 110);
  EXPECT_EQ(runtimeMajorVersion("abc"), std::nullopt);
  EXPECT_EQ(runtimeMajorVersion("131"), std::nullopt);

  EXPECT_EQ(runtimeProblem(true, "131.0.2903.40"), std::nullopt);
  EXPECT_EQ(runtimeProblem(true, "110.0.1587.40"), std::nullopt);
  EXPECT_EQ(runtimeProblem(true, "120.0.2210.91 dev"), std::nullopt);

  const auto missing = runtimeProblem(false, "");
  ASSERT_TRUE(missing);
  EXPECT_NE(missing->find("WebView2 Runtime is not installed"), std::string::npos) << *missing;
  EXPECT_NE(missing->find(kRuntimeDownload), std::string::npos) << *missing;

  const auto old = runtimeProblem(true, "109.0.1518.78");
  ASSERT_TRUE(old);
  EXPECT_NE(old->find("109.0.1518.78 is too old (110 or later"), std::string::npos) << *old;
  EXPECT_NE(old->find(kRuntimeDownload), std::string::npos) << *old;

  const auto unreadable = runtimeProblem(true, "weird");
  ASSERT_TRUE(unreadable);
  EXPECT_NE(unreadable->find(kRuntimeDownload), std::string::npos) << *unreadable;
}

}  // namespace
