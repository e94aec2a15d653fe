#include "host/template_fill.h"

#include <gtest/gtest.h>

#include "host/asset_handler.h"

namespace {

struct FillCase {
  const char* name;
  std::string text;
  std::string placeholder;
  std::string value;
  host::Escape escape;
  std::string expected;
};

void PrintTo(const FillCase& c, std::ostream* os) { *os << c.name; }

class TemplateFill : public testing::TestWithParam<FillCase> {};

TEST_P(TemplateFill, PutsTheEscapedValueInPlaceOfThePlaceholder) {
  const FillCase& c = GetParam();
  EXPECT_EQ(host::fillPlaceholder(c.text, c.placeholder, c.value, c.escape), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, TemplateFill,
    testing::Values(
        FillCase{"middle", "a %s b", "%s", "X", host::verbatim, "a X b"},
        FillCase{"at_start", "%s tail", "%s", "X", host::verbatim, "X tail"},
        FillCase{"at_end", "head\n`%s`\n", "%s", "http://a.example", host::verbatim,
                 "head\n`http://a.example`\n"},
        FillCase{"only_the_first", "%s and %s", "%s", "X", host::verbatim, "X and %s"},
        FillCase{"absent", "no place here", "%s", "X", host::verbatim, "no place here"},
        FillCase{"cut_placeholder", "x {{SERVER_URL} y", "{{SERVER_URL}}", "X", host::verbatim,
                 "x {{SERVER_URL} y"},
        FillCase{"empty_value", "a%sb", "%s", "", host::verbatim, "ab"},
        FillCase{"value_not_filled_again", "[%s]", "%s", "%s%d`x`", host::verbatim, "[%s%d`x`]"},
        FillCase{"long_placeholder", "x{{SERVER_URL}}y", "{{SERVER_URL}}", "墨芮", host::verbatim,
                 "x墨芮y"},
        FillCase{"escaped_for_a_script_string", "const u = \"{{SERVER_URL}}\";\n", "{{SERVER_URL}}",
                 "a\"b<c\\", host::escapeForScriptString, "const u = \"a\\\"b\\u003cc\\\\\";\n"},
        FillCase{"escaping_touches_only_the_value", "<\"{{SERVER_URL}}\">", "{{SERVER_URL}}", "<",
                 host::escapeForScriptString, "<\"\\u003c\">"}),
    [](const testing::TestParamInfo<FillCase>& info) { return std::string(info.param.name); });

}  // namespace
