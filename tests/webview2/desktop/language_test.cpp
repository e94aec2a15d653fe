// The language handed to the runtime: the display language's tag.
#include "shell/webview2/desktop/language.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace shell::webview2;

TEST(DisplayLanguage, IsALanguageTag) {
  // Whatever the system's language, a tag of a language and a region ("en-US").
  const std::wstring tag = displayLanguage();
  ASSERT_GE(tag.size(), 4u);
  EXPECT_NE(tag.find(L'-'), std::wstring::npos);
}

}  // namespace
