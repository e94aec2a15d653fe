#include "host/asset_handler.h"

#include <gtest/gtest.h>

#include "host/assets.h"

namespace {

struct EscapeCase {
  const char* name;
  std::string in;
  std::string out;
};

void PrintTo(const EscapeCase& c, std::ostream* os) { *os << c.name; }

class Escape : public testing::TestWithParam<EscapeCase> {};

TEST_P(Escape, ForScriptStringLiteral) {
  EXPECT_EQ(host::escapeForScriptString(GetParam().in), GetParam().out);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Escape,
    testing::Values(EscapeCase{"plain", "https://a.example/x?y=1#z", "https://a.example/x?y=1#z"},
                    EscapeCase{"quote", "a\"b", "a\\\"b"},
                    EscapeCase{"backslash", "a\\b", "a\\\\b"},
                    EscapeCase{"less_than", "a<b", "a\\u003cb"},
                    EscapeCase{"script_end", "</script><script>alert(1)</script>",
                               "\\u003c/script>\\u003cscript>alert(1)\\u003c/script>"},
                    EscapeCase{"controls", std::string("a\nb\rc\td\0e\x1f", 10),
                               "a\\u000ab\\u000dc\\u0009d\\u0000e\\u001f"},
                    EscapeCase{"delete_and_c1_controls", "a\x7f\u0080\u009f\u00a0",
                               "a\\u007f\\u0080\\u009f\u00a0"},
                    EscapeCase{"line_separators", "a\u2028b\u2029c", "a\\u2028b\\u2029c"},
                    EscapeCase{"non_ascii", "墨芮é", "墨芮é"},
                    EscapeCase{"percent", "%s%d%%", "%s%d%%"},
                    EscapeCase{"placeholder_text", "{{SERVER_URL}}", "{{SERVER_URL}}"}),
    [](const testing::TestParamInfo<EscapeCase>& info) { return std::string(info.param.name); });

TEST(ShellPage, FilledOnceWithTheEscapedAddress) {
  const std::string page = host::fillShellPage(assets::shellHTML, "http://a\"b");
  EXPECT_EQ(page.find("{{SERVER_URL}}"), std::string::npos);
  EXPECT_NE(page.find("const serverURL = \"http://a\\\"b\";"), std::string::npos);
  EXPECT_EQ(page.size(), assets::shellHTML.size() - 14 + 11);
}

TEST(AssetHandler, SamePageForEveryRequest) {
  auto handler = host::assetHandler("https://srv.example");
  const auto first = handler({"GET", "/"});
  EXPECT_EQ(first.contentType, "text/html; charset=utf-8");
  EXPECT_EQ(first.body, host::fillShellPage(assets::shellHTML, "https://srv.example"));
  for (const char* path : {"/index.html", "/deep/made/up/path?q=1&r=%20", ""}) {
    const auto other = handler({"POST", path});
    EXPECT_EQ(other.body, first.body);
    EXPECT_EQ(other.contentType, first.contentType);
  }
}

}  // namespace
