// The shell page's start-up in a real engine: it probes the local agent on its fixed address
// (127.0.0.1:17891, held for each test only) and either hands the login over to the web
// service by a form posted into the content frame, or opens the web service in the frame; in a
// frame of another page it never starts.
#include <QWebEnginePage>

#include "engine_support.h"
#include "host/asset_handler.h"
#include "local_servers.h"
#include "test_site.h"

namespace {

using enginetest::Answer;
using enginetest::evaluate;
using std::chrono::milliseconds;

constexpr int kAgentPort = 17891;
constexpr milliseconds kProbeWait{250};

struct ProbeCase {
  const char* name;
  std::vector<Answer> answers;
  size_t attempts;    // probe requests expected
  std::string token;  // the token handed over; empty: the frame falls back to the server
};

const Answer kToken{200, R"({"token":"tok-1","user":"u"})"};
const Answer kUnavailable{503, R"({"error":"not_logged_in"})"};

class ShellPageProbe : public testing::TestWithParam<ProbeCase> {};

// The gaps between the probe's requests: at least the wait after each failed attempt.
void expectWaitsBetween(const std::vector<enginetest::Clock::time_point>& times) {
  for (size_t i = 1; i < times.size(); ++i)
    EXPECT_GE(times[i] - times[i - 1], kProbeWait) << "between attempts " << i << " and " << i + 1;
}

TEST_P(ShellPageProbe, HandsOverOrFallsBack) {
  const ProbeCase& c = GetParam();
  enginetest::FakeAgent agent(c.answers);
  if (!agent.start(kAgentPort))
    GTEST_SKIP() << "port 17891 is busy: cannot stand in for the local agent";
  enginetest::FakeWebService web;
  ASSERT_TRUE(web.start());
  enginetest::Engine engine(host::assetHandler(web.url()));
  QWebEnginePage* page = engine.newPage();
  ASSERT_TRUE(engine.load(page, QUrl("morvex://app/")));

  if (!c.token.empty()) {
    ASSERT_TRUE(enginetest::waitUntil([&] { return !web.seen().empty(); }, 15000))
        << "no hand-over reached the web service";
    enginetest::pump(600);  // room for anything that should not come
    const auto seen = web.seen();
    ASSERT_EQ(seen.size(), 1u) << "exactly one request: the form post, no frame on the server";
    EXPECT_EQ(seen[0].method, "POST");
    EXPECT_EQ(seen[0].path, "/client/session");
    EXPECT_EQ(seen[0].body, "token=" + c.token + "&next=%2F");
    EXPECT_EQ(seen[0].contentType.rfind("application/x-www-form-urlencoded", 0), 0u);
    EXPECT_EQ(seen[0].fetchDest, "iframe");
    EXPECT_EQ(evaluate(page, "morvexFrame.getAttribute('src')").toString(), "about:blank");
    EXPECT_EQ(evaluate(page, "document.forms.length").toInt(), 0) << "the form is removed";
    EXPECT_EQ(page->url().toString(), "morvex://app/");
  } else {
    ASSERT_TRUE(enginetest::waitUntil([&] { return !web.seen().empty(); }, 15000))
        << "the frame never opened the server address";
    enginetest::pump(300);
    const auto seen = web.seen();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, "GET");
    EXPECT_EQ(seen[0].path, "/");
    EXPECT_EQ(seen[0].fetchDest, "iframe");
    EXPECT_EQ(evaluate(page, "morvexFrame.getAttribute('src')").toString(),
              QString::fromStdString(web.url()));
    const auto attempts = agent.attempts();
    if (attempts.size() == 12) EXPECT_GE(seen[0].at - attempts.back(), kProbeWait);
  }
  const auto attempts = agent.attempts();
  EXPECT_EQ(attempts.size(), c.attempts);
  expectWaitsBetween(attempts);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ShellPageProbe,
    testing::Values(ProbeCase{"token_on_first_attempt", {kToken}, 1, "tok-1"},
                    ProbeCase{"token_on_fifth_attempt",
                              {kUnavailable, kUnavailable, kUnavailable, kUnavailable, kToken},
                              5,
                              "tok-1"},
                    ProbeCase{"success_that_is_not_json_is_retried",
                              {{200, "not json"}, {200, "<html></html>"}, {200, ""}, kToken},
                              4,
                              "tok-1"},
                    ProbeCase{"token_escaped_in_the_form",
                              {{200, R"({"token":"a b&c=d/é"})"}},
                              1,
                              "a+b%26c%3Dd%2F%C3%A9"},
                    ProbeCase{"error_status_every_time", {{500, "{}"}}, 12, ""},
                    ProbeCase{"json_without_token", {{200, R"({"user":"u"})"}}, 1, ""},
                    ProbeCase{"json_with_empty_token", {{200, R"({"token":""})"}}, 1, ""},
                    ProbeCase{"json_null", {{200, "null"}}, 1, ""},
                    ProbeCase{"json_string", {{200, R"("tok")"}}, 1, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// Nothing listens on the probe address: twelve failed attempts, twelve waits, then the frame
// opens the server address.
TEST(ShellPageProbeNoAgent, FallsBackAfterTwelveWaits) {
  if (enginetest::HttpServer::listening(kAgentPort))
    GTEST_SKIP() << "port 17891 is busy: cannot leave it empty";
  enginetest::FakeWebService web;
  ASSERT_TRUE(web.start());
  enginetest::Engine engine(host::assetHandler(web.url()));
  QWebEnginePage* page = engine.newPage();
  const auto started = enginetest::Clock::now();
  ASSERT_TRUE(engine.load(page, QUrl("morvex://app/")));
  ASSERT_TRUE(enginetest::waitUntil([&] { return !web.seen().empty(); }, 20000));
  const auto seen = web.seen();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "GET");
  EXPECT_EQ(seen[0].path, "/");
  EXPECT_GE(seen[0].at - started, 12 * kProbeWait);
}

// A page of the web service that frames the shell page: the frame is refused, so no probe of
// the local agent comes from it and no login is handed into it. The shell page shown as the
// window's page then probes and hands over as ever; the framed one, loaded first, would have
// probed first.
TEST(ShellPageProbeFramed, NoProbeFromAFrame) {
  enginetest::FakeAgent agent({kToken});
  if (!agent.start(kAgentPort))
    GTEST_SKIP() << "port 17891 is busy: cannot stand in for the local agent";
  enginetest::FakeWebService web;
  ASSERT_TRUE(web.start());
  enginetest::TestSite service;
  ASSERT_TRUE(service.start());
  service.setPage("/",
                  "<!doctype html><title>service</title><iframe src='morvex://app/'></iframe>");
  enginetest::Engine engine(host::assetHandler(web.url()));
  QWebEnginePage* framing = engine.newPage();
  ASSERT_TRUE(engine.load(framing, QUrl(QString::fromStdString(service.url() + "/"))));

  QWebEnginePage* shown = engine.newPage();
  ASSERT_TRUE(engine.load(shown, QUrl("morvex://app/")));
  ASSERT_TRUE(enginetest::waitUntil([&] { return !web.seen().empty(); }, 15000))
      << "the shell page as the window's page handed nothing over";
  EXPECT_EQ(agent.attempts().size(), 1u) << "the local agent was asked from the frame too";
  const auto seen = web.seen();
  ASSERT_EQ(seen.size(), 1u) << "a second hand-over, into the frame";
  EXPECT_EQ(seen[0].path, "/client/session");
}

}  // namespace
