// The probe's own HTTP: the request it sends, the status lines it reads, and its one bound in
// time. The launcher's tests drive it against a session server on real sockets.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "host/session_probe_client.h"
#include "support/loopback.h"
#include "support/support.h"

namespace {

using namespace std::chrono_literals;

TEST(SessionProbe, RequestIsAPlainGetOfTheSessionPath) {
  EXPECT_EQ(host::sessionRequest(host::SessionProbe{}),
            "GET /local/session HTTP/1.1\r\nHost: 127.0.0.1:17891\r\nConnection: close\r\n\r\n");
}

struct LineCase {
  const char* name;
  std::string line;
  std::optional<int> status;
};

void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }

class StatusLine : public testing::TestWithParam<LineCase> {};

TEST_P(StatusLine, GivesTheStatusCode) {
  EXPECT_EQ(host::statusOfLine(GetParam().line), GetParam().status);
}

INSTANTIATE_TEST_SUITE_P(
    Table, StatusLine,
    testing::Values(LineCase{"ok", "HTTP/1.1 200 OK", 200},
                    LineCase{"http_1_0", "HTTP/1.0 503 Service Unavailable", 503},
                    LineCase{"no_reason", "HTTP/1.1 404", 404},
                    LineCase{"empty_reason", "HTTP/1.1 499 ", 499},
                    LineCase{"empty", "", std::nullopt},
                    LineCase{"not_http", "SSH-2.0-OpenSSH_9.2", std::nullopt},
                    LineCase{"lower_case", "http/1.1 200 OK", std::nullopt},
                    LineCase{"short_code", "HTTP/1.1 20", std::nullopt},
                    LineCase{"long_code", "HTTP/1.1 2000 OK", std::nullopt},
                    LineCase{"letters", "HTTP/1.1 2x0 OK", std::nullopt},
                    LineCase{"no_space", "HTTP/1.1", std::nullopt}),
    [](const testing::TestParamInfo<LineCase>& info) { return std::string(info.param.name); });

// A peer that keeps sending, a byte at a time and never a line end: each byte arrives well
// within any single wait, so only a bound on the whole exchange ends the probe in time.
TEST(SessionProbe, TricklingAnswerIsCutOffAtTheBudget) {
  testsupport::Socket listener = testsupport::Socket::loopback();
  ASSERT_TRUE(listener.ok());
  std::atomic<bool> stop{false};
  std::thread peer([&] {
    testsupport::Socket c = listener.accept(5s);
    std::string request;
    while (!stop && request.find("\r\n\r\n") == std::string::npos)
      if (!c.receive(request, 20ms)) return;
    while (!stop) {
      c.send("H");
      std::this_thread::sleep_for(50ms);
    }
  });
  host::SessionProbe probe = testsupport::probeAt(listener.port());
  probe.budget = 500ms;
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(host::getStatus(probe), std::nullopt);
  const auto waited = std::chrono::steady_clock::now() - started;
  stop = true;
  peer.join();
  EXPECT_GE(waited, 450ms);
  EXPECT_LT(waited, 1500ms);
}

}  // namespace
