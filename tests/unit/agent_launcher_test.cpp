#include <gtest/gtest.h>
#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "host/agent_launcher.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testsupport::readFile;
using testsupport::ScopedEnv;
using testsupport::TempFolder;

// A folder that looks like the host's install folder: a "morvex" program and, unless told
// otherwise, the fake agent beside it under the agent's program name.
struct InstallFolder {
  TempFolder folder;
  fs::path host() const { return folder.path() / "morvex"; }
  fs::path agent() const { return folder.path() / host::agentProgramName(); }
  fs::path record() const { return folder.path() / "record.txt"; }
  void addAgent() const {
    const char* fake = std::getenv("MORVEX_TEST_FAKE_AGENT");
    ASSERT_NE(fake, nullptr) << "MORVEX_TEST_FAKE_AGENT names the fake agent program";
    fs::copy_file(fake, agent());
  }
};

// An HTTP server on an ephemeral loopback port that answers the session path with `status`.
struct SessionServer {
  explicit SessionServer(int status) {
    server.Get("/local/session", [status, this](const httplib::Request&, httplib::Response& res) {
      ++hits;
      res.status = status;
      res.set_content("{}", "application/json");
    });
    port = server.bind_to_any_port("127.0.0.1");
    thread = std::thread([this] { server.listen_after_bind(); });
    while (!server.is_running()) std::this_thread::sleep_for(1ms);
  }
  ~SessionServer() {
    server.stop();
    thread.join();
  }
  host::SessionProbe probe() const {
    host::SessionProbe p;
    p.port = port;
    return p;
  }
  httplib::Server server;
  std::atomic<int> hits{0};
  int port = 0;
  std::thread thread;
};

// A loopback port on which nothing listens.
int closedPort() {
  int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(s);
  return ntohs(a.sin_port);
}

// Reads the fake agent's record once it has been written.
std::vector<std::string> waitForRecord(const fs::path& record) {
  for (int i = 0; i < 200; ++i) {
    std::string text = readFile(record);
    if (text.find("end\n") != std::string::npos) {
      std::vector<std::string> lines;
      std::string line;
      for (char c : text) {
        if (c == '\n') {
          lines.push_back(line);
          line.clear();
        } else {
          line += c;
        }
      }
      return lines;
    }
    std::this_thread::sleep_for(20ms);
  }
  return {};
}

void endProcess(platform::Process& p) {
  const auto pid = static_cast<pid_t>(p.id());
  platform::terminate(p);
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFSIGNALED(status));
}

class LauncherStatus : public testing::TestWithParam<int> {};

TEST_P(LauncherStatus, StartsOnlyWhenNoAgentAnswersBelow500) {
  InstallFolder install;
  install.addAgent();
  ScopedEnv record("MORVEX_FAKE_AGENT_RECORD", install.record().string());
  SessionServer server(GetParam());
  auto handle = host::startLocalAgentBeside(install.host(), "http://srv.example", server.probe());
  EXPECT_EQ(server.hits.load(), 1);
  if (GetParam() < 500) {
    EXPECT_FALSE(handle.has_value());
  } else {
    ASSERT_TRUE(handle.has_value());
    auto lines = waitForRecord(install.record());
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[1], "-server");
    EXPECT_EQ(lines[2], "http://srv.example");
    endProcess(*handle);
  }
}

INSTANTIATE_TEST_SUITE_P(StatusClasses, LauncherStatus,
                         testing::Values(200, 204, 301, 401, 404, 499, 500, 503, 599));

TEST(Launcher, NothingListeningStartsTheAgentHiddenWithTheAddressAsOneArgument) {
  InstallFolder install;
  install.addAgent();
  ScopedEnv record("MORVEX_FAKE_AGENT_RECORD", install.record().string());
  host::SessionProbe probe;
  probe.port = closedPort();
  const std::string address = "http://a b.example/with \"quotes\" and\\back slash\\";
  auto handle = host::startLocalAgentBeside(install.host(), address, probe);
  ASSERT_TRUE(handle.has_value());
  auto lines = waitForRecord(install.record());
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], "pid " + std::to_string(handle->id()));
  EXPECT_EQ(lines[1], "-server");
  EXPECT_EQ(lines[2], address);
  // Its standard streams are the null device.
  for (int fd : {0, 1, 2}) {
    std::error_code ec;
    auto target = fs::read_symlink("/proc/" + std::to_string(handle->id()) + "/fd/" +
                                       std::to_string(fd), ec);
    EXPECT_EQ(target, fs::path("/dev/null")) << "fd " << fd;
  }
  endProcess(*handle);
}

TEST(Launcher, NoAgentProgramMeansNoRequestAndNoHandle) {
  InstallFolder install;
  SessionServer server(200);
  auto handle = host::startLocalAgentBeside(install.host(), "http://srv.example", server.probe());
  EXPECT_FALSE(handle.has_value());
  EXPECT_EQ(server.hits.load(), 0);
}

TEST(Launcher, FolderNamedLikeTheAgentGivesNoHandle) {
  InstallFolder install;
  fs::create_directory(install.agent());
  host::SessionProbe probe;
  probe.port = closedPort();
  EXPECT_FALSE(host::startLocalAgentBeside(install.host(), "http://srv.example", probe));
}

TEST(Launcher, ProgramThatCannotStartGivesNoHandle) {
  InstallFolder install;
  testsupport::writeFile(install.agent(), "not a program");  // no execute bit
  host::SessionProbe probe;
  probe.port = closedPort();
  EXPECT_FALSE(host::startLocalAgentBeside(install.host(), "http://srv.example", probe));
}

TEST(Launcher, ServerThatNeverAnswersCountsAsNoAgentWithinTheBudget) {
  InstallFolder install;
  install.addAgent();
  ScopedEnv record("MORVEX_FAKE_AGENT_RECORD", install.record().string());
  // Listens (the kernel accepts connections) and never answers.
  int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(::listen(s, 8), 0);
  socklen_t len = sizeof a;
  ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  host::SessionProbe probe;
  probe.port = ntohs(a.sin_port);

  const auto started = std::chrono::steady_clock::now();
  auto handle = host::startLocalAgentBeside(install.host(), "http://srv.example", probe);
  const auto waited = std::chrono::steady_clock::now() - started;
  ::close(s);
  EXPECT_LT(waited, 2s);
  ASSERT_TRUE(handle.has_value());
  endProcess(*handle);
}

}  // namespace
