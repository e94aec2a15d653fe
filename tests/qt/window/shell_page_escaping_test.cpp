// The filled shell page in a real engine: `serverURL` holds exactly the server address, however
// hostile, and nothing of the address runs as script or markup.
#include <QWebEnginePage>

#include "engine_support.h"
#include "host/asset_handler.h"

namespace {

using enginetest::evaluate;

// One row of the table: `name` becomes the test's suffix through the generator below, and
// `address` is the server address the asset handler fills into the shell page.
struct HostileCase {
  const char* name;
  std::string address;
};

class HostileAddress : public testing::TestWithParam<HostileCase> {};

// Each case gets its own engine whose handler carries the hostile address, and loads the in-app
// root.
TEST_P(HostileAddress, StaysOneStringConstant) {
  const std::string& address = GetParam().address;
  enginetest::Engine engine(host::assetHandler(address));
  QWebEnginePage* page = engine.newPage();
  ASSERT_TRUE(engine.load(page, QUrl("morvex://app/")));
  // `fromStdString` decodes UTF-8, so the non-ASCII and separator cases compare by the code points
  // the page holds.
  EXPECT_EQ(evaluate(page, "serverURL").toString(), QString::fromStdString(address));
  // Each script-shaped case tries to set `window.pwned`, so "undefined" means none of that text
  // ran.
  EXPECT_EQ(evaluate(page, "typeof window.pwned").toString(), "undefined");
  // The page's own script ran to its end, and the document is the shell page's.
  EXPECT_EQ(evaluate(page, "typeof postSession + typeof localSession").toString(),
            "functionfunction");
  // A `<script>` closed or opened by the address would change this count.
  EXPECT_EQ(evaluate(page, "document.scripts.length").toInt(), 2);
  // An address that opens an HTML comment would swallow the rest of the document, and this content
  // frame with it.
  EXPECT_EQ(evaluate(page, "document.querySelectorAll('iframe').length").toInt(), 1);
  EXPECT_EQ(evaluate(page, "document.title").toString(), QStringLiteral("墨芮帮办"));
}

// The names double as test names, so each must be unique and use only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, HostileAddress,
    testing::Values(
        HostileCase{"quote", "https://a.example/\"; window.pwned = 1; \""},
        HostileCase{"backslash_before_quote", "https://a.example/\\\"; window.pwned = 1; //"},
        HostileCase{"trailing_backslash", "https://a.example/\\"},
        HostileCase{"escape_sequence_text", "https://a.example/\\u0022;window.pwned=1;//"},
        HostileCase{"script_end", "https://a.example/</script><script>window.pwned = 1</script>"},
        HostileCase{"script_end_upper",
                    "https://a.example/</SCRIPT ><script>window.pwned=1</script>"},
        HostileCase{"comment_open", "https://a.example/<!--<script>"},
        HostileCase{"line_feed", "https://a.example/\nwindow.pwned = 1; //"},
        HostileCase{"carriage_return", "https://a.example/\r\";window.pwned=1;//"},
        HostileCase{"line_separator", "https://a.example/\u2028window.pwned = 1; //"},
        HostileCase{"paragraph_separator", "https://a.example/\u2029\";window.pwned=1;//"},
        HostileCase{"controls", "https://a.example/\x01\x08\t\x0b\x0c\x1b\x1f\x7f\u0085\u009f"},
        HostileCase{"non_ascii", "https://例子.测试/路径?q=墨芮帮办#é"},
        HostileCase{"percent_and_placeholder", "%s%d%% {{SERVER_URL}} ${window.pwned=1}"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
