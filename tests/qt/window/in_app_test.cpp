// The in-app origin in a real engine: every path of it reaches the host's handler and is
// answered with its Content-Type; the shell's runtime script is answered by the shell itself;
// no page shows it in a frame; an address without a scheme opens in the in-app origin.
#include "shell/qt/window/in_app.h"

#include <QWebEnginePage>

#include "engine_support.h"
#include "host/asset_handler.h"
#include "test_site.h"

namespace {

using enginetest::evaluate;

struct StartPageCase {
  const char* name;
  const char* address;
  const char* expected;
};

class StartPage : public testing::TestWithParam<StartPageCase> {};

TEST_P(StartPage, ResolvedAgainstTheInAppOrigin) {
  EXPECT_EQ(shell::qt::resolveStartPage(GetParam().address).toString().toStdString(),
            GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, StartPage,
    testing::Values(StartPageCase{"bare_word", "shell", "morvex://app/shell"},
                    StartPageCase{"path", "/deep/page?q=1", "morvex://app/deep/page?q=1"},
                    StartPageCase{"relative_path", "a/b", "morvex://app/a/b"},
                    StartPageCase{"https", "https://srv.example", "https://srv.example"},
                    StartPageCase{"http_with_port", "http://127.0.0.1:8080/x",
                                  "http://127.0.0.1:8080/x"},
                    StartPageCase{"in_app", "morvex://app/x", "morvex://app/x"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(InAppOrigin, Recognised) {
  EXPECT_TRUE(shell::qt::isInAppOrigin(QUrl("morvex://app/")));
  EXPECT_TRUE(shell::qt::isInAppOrigin(QUrl("MORVEX://APP/x?y")));
  EXPECT_FALSE(shell::qt::isInAppOrigin(QUrl("morvex://other/")));
  EXPECT_FALSE(shell::qt::isInAppOrigin(QUrl("morvex://app:8080/")));
  EXPECT_FALSE(shell::qt::isInAppOrigin(QUrl("http://app/")));
  EXPECT_FALSE(shell::qt::isInAppOrigin(QUrl("about:blank")));
}

TEST(InAppOrigin, EveryPathGetsTheShellPageAsHtml) {
  enginetest::RecordingHandler recorder(host::assetHandler("https://srv.example"));
  enginetest::Engine engine(recorder.handler());
  QWebEnginePage* page = engine.newPage();
  for (const char* path : {"/", "/index.html", "/made/up/deep/path?q=1&r=%20x"}) {
    SCOPED_TRACE(path);
    ASSERT_TRUE(engine.load(page, QUrl(QStringLiteral("morvex://app") + path)));
    EXPECT_EQ(evaluate(page, "document.contentType").toString(), "text/html");
    EXPECT_EQ(evaluate(page, "document.characterSet").toString(), "UTF-8");
    EXPECT_EQ(evaluate(page, "document.title").toString(), QStringLiteral("墨芮帮办"));
    EXPECT_EQ(evaluate(page, "serverURL").toString(), "https://srv.example");
    EXPECT_EQ(evaluate(page, "location.origin").toString(), "morvex://app");
    EXPECT_TRUE(evaluate(page, "window.isSecureContext").toBool());
  }
  bool sawDeep = false;
  for (const auto& request : recorder.requests()) {
    EXPECT_EQ(request.path.find("/_shell/"), std::string::npos) << request.path;
    if (request.path == "/made/up/deep/path?q=1&r=%20x") sawDeep = true;
  }
  EXPECT_TRUE(sawDeep);
}

TEST(InAppOrigin, TheShellAnswersItsRuntimeScript) {
  enginetest::RecordingHandler recorder(host::assetHandler("https://srv.example"));
  enginetest::Engine engine(recorder.handler());
  QWebEnginePage* page = engine.newPage();
  ASSERT_TRUE(engine.load(page, QUrl("morvex://app/")));
  // The module ran: the page has the bridge's function.
  ASSERT_TRUE(enginetest::waitUntil(
      [&] { return evaluate(page, "typeof window.morvex?.call").toString() == "function"; }));
  page->runJavaScript(
      "const xhr = new XMLHttpRequest(); xhr.open('GET', '/_shell/runtime.js');"
      "xhr.onload = () => { window.fetched = [xhr.getResponseHeader('content-type'), "
      "xhr.responseText]; }; xhr.send();");
  ASSERT_TRUE(enginetest::waitUntil(
      [&] { return evaluate(page, "window.fetched !== undefined").toBool(); }));
  const QStringList fetched = evaluate(page, "window.fetched").toStringList();
  ASSERT_EQ(fetched.size(), 2);
  EXPECT_TRUE(fetched[0].startsWith("text/javascript")) << fetched[0].toStdString();
  EXPECT_TRUE(fetched[1].contains("QWebChannel = function")) << "carries Qt's channel client";
  EXPECT_TRUE(fetched[1].contains("--app-region"));
  for (const auto& request : recorder.requests())
    EXPECT_EQ(request.path.find("/_shell/"), std::string::npos) << request.path;
}

// A page of the web service (or any other) that frames the in-app origin, in an iframe, an
// object or an embed: the frames' requests are refused before they are made, so the shell page
// never runs inside it (and never asks the local agent for its login). The page itself loads.
TEST(InAppOrigin, NeverShownInAFrame) {
  enginetest::TestSite service;
  ASSERT_TRUE(service.start());
  service.setPage("/",
                  "<!doctype html><title>service</title>"
                  "<iframe id=iframe src='morvex://app/'></iframe>"
                  "<object id=object data='morvex://app/object' type='text/html'></object>"
                  "<embed id=embed src='morvex://app/embed' type='text/html'>");
  enginetest::RecordingHandler recorder(host::assetHandler("https://srv.example"));
  enginetest::Engine engine(recorder.handler());
  QWebEnginePage* page = engine.newPage();
  // The page's load ends after its frames' have.
  ASSERT_TRUE(engine.load(page, QUrl(QString::fromStdString(service.url() + "/"))));
  EXPECT_EQ(evaluate(page, "document.title").toString(), "service");
  std::string asked;
  for (const auto& request : recorder.requests()) asked += " " + request.path;
  EXPECT_TRUE(recorder.requests().empty()) << "the in-app origin was asked for" << asked;

  // The same origin as a window's page is answered as ever.
  ASSERT_TRUE(engine.load(page, QUrl("morvex://app/")));
  EXPECT_EQ(evaluate(page, "serverURL").toString(), "https://srv.example");
}

TEST(InAppOrigin, OtherHostsOfTheSchemeAreNotAnswered) {
  enginetest::RecordingHandler recorder(host::assetHandler("https://srv.example"));
  enginetest::Engine engine(recorder.handler());
  QWebEnginePage* page = engine.newPage();
  EXPECT_FALSE(engine.load(page, QUrl("morvex://elsewhere/")));
  EXPECT_TRUE(recorder.requests().empty());
}

}  // namespace
