// The runtime's version floor, and the line a person reads when the runtime is missing or old.
#include "shell/webview2/window/runtime_version.h"

#include <gtest/gtest.h>

#include <cstring>
#include <cwchar>

#include "shell/webview2/window/runtime.h"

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

// A runtime version as the loader hands it out (GetAvailableCoreWebView2BrowserVersionString).
template <const wchar_t* kVersion>
HRESULT STDAPICALLTYPE versionOf(PCWSTR, LPWSTR* out) {
  const size_t bytes = (std::wcslen(kVersion) + 1) * sizeof(wchar_t);
  *out = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
  std::memcpy(*out, kVersion, bytes);
  return S_OK;
}
HRESULT STDAPICALLTYPE noEnvironment(PCWSTR, PCWSTR, ICoreWebView2EnvironmentOptions*,
                                     ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*) {
  return E_NOTIMPL;
}
constexpr wchar_t kOld[] = L"109.0.1518.78";
constexpr wchar_t kNew[] = L"110.0.1587.40";

// The runtime the loader finds is taken only when it is new enough, not whenever there is one.
TEST(RuntimeVersion, AnOlderRuntimeIsNotTaken) {
  replaceRuntimeEntry({noEnvironment, versionOf<kOld>});
  const auto old = openRuntime();
  ASSERT_FALSE(old) << "a runtime 109 was taken";
  EXPECT_NE(old.error().find("109.0.1518.78 is too old (110 or later"), std::string::npos)
      << old.error();
  replaceRuntimeEntry({noEnvironment, versionOf<kNew>});
  EXPECT_TRUE(openRuntime());
}

// The message box of a failed start: each runtime problem offers the download page, a missing
// loader asks for the program to be installed again.
TEST(RuntimeVersion, StartFailureBox) {
  for (const auto& problem : {runtimeProblem(false, ""), runtimeProblem(true, "109.0.1518.78"),
                              runtimeProblem(true, "weird")}) {
    ASSERT_TRUE(problem);
    const StartFailureText box = startFailureText(*problem);
    EXPECT_TRUE(box.offersDownload) << *problem;
    EXPECT_NE(box.text.find("Microsoft Edge WebView2 运行时"), std::string::npos) << box.text;
    EXPECT_NE(box.text.find("需要 110 或更新的版本"), std::string::npos) << box.text;
    EXPECT_NE(box.text.find("现在打开微软的下载页面吗？"), std::string::npos) << box.text;
  }
  const StartFailureText loader = startFailureText(loaderProblem("C:\\morvex\\WebView2Loader.dll"));
  EXPECT_FALSE(loader.offersDownload);
  EXPECT_NE(loader.text.find("请重新安装墨芮帮办"), std::string::npos) << loader.text;
}

}  // namespace
