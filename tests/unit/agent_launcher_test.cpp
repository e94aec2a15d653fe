/*
 * Tests how host::startLocalAgentBeside decides to start the agent program beside the host. It
 * makes one session probe first and starts the program only when no answer below 500 comes back.
 * InstallFolder builds a temporary install folder, and addAgent copies the fake agent program into
 * it. The environment variable MORVEX_FAKE_AGENT_RECORD tells the fake agent where to write its
 * record file. waitForRecord reads that record, and endProcess ends and checks each started
 * process.
 */
#include "host/agent_launcher.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "support/loopback.h"
#include "support/support.h"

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

using testsupport::ClosedPort;
using testsupport::SessionServer;

// Reads the fake agent's record once it has been written (generously bounded: under an
// emulator a start can take seconds).
std::vector<std::string> waitForRecord(const fs::path& record) {
  // Polls up to 1500 times at 20 ms, about 30 seconds in all. On timeout it returns no lines, so
  // the callers' size checks fail instead of hanging.
  for (int i = 0; i < 1500; ++i) {
    std::string text = readFile(record);
    // The record counts as complete only once it holds "end\n". Text after the last newline is
    // dropped, so only whole lines are returned.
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
  // The watch is set up before terminate so that it sees the end and can tell it was forced.
  testsupport::ChildWatch child(p.id());
  platform::terminate(p);
  EXPECT_TRUE(child.endedByForce());
}

class LauncherStatus : public testing::TestWithParam<int> {};

// The parameter is the status the session server answers with. The probe is made exactly once. For
// example, 499 counts as an answer and starts nothing, while 500 starts the agent with "-server"
// and the address.
TEST_P(LauncherStatus, StartsOnlyWhenNoAgentAnswersBelow500) {
  InstallFolder install;
  install.addAgent();
  ScopedEnv record("MORVEX_FAKE_AGENT_RECORD", install.record().string());
  SessionServer server(GetParam());
  ASSERT_TRUE(server.ok());
  auto start = host::startLocalAgentBeside(install.host(), "http://srv.example", server.probe());
  auto& handle = start.process;
  EXPECT_EQ(server.hits.load(), 1);
  EXPECT_EQ(start.answered, GetParam() < 500);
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
  ClosedPort closed;
  // Spaces, quotes and backslashes must all reach the agent unchanged as the single third line of
  // its record.
  const std::string address = "http://a b.example/with \"quotes\" and\\back slash\\";
  auto start = host::startLocalAgentBeside(install.host(), address, closed.probe());
  auto& handle = start.process;
  ASSERT_TRUE(handle.has_value()) << "no agent started; the probe was answered: " << start.answered;
  auto lines = waitForRecord(install.record());
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], "pid " + std::to_string(handle->id()));
  EXPECT_EQ(lines[1], "-server");
  EXPECT_EQ(lines[2], address);
  // Its standard streams are the null device, where that can be seen from outside.
  if (auto onNull = testsupport::standardStreamsOnNullDevice(handle->id())) EXPECT_TRUE(*onNull);
  endProcess(*handle);
}

// Without the agent program nothing is probed: the server records no hits and the start counts as
// unanswered.
TEST(Launcher, NoAgentProgramMeansNoRequestAndNoHandle) {
  InstallFolder install;
  SessionServer server(200);
  ASSERT_TRUE(server.ok());
  auto start = host::startLocalAgentBeside(install.host(), "http://srv.example", server.probe());
  EXPECT_FALSE(start.process.has_value());
  EXPECT_FALSE(start.answered);
  EXPECT_EQ(server.hits.load(), 0);
}

TEST(Launcher, FolderNamedLikeTheAgentGivesNoHandle) {
  InstallFolder install;
  // A directory under the agent's program name must not be started or taken for an answer.
  fs::create_directory(install.agent());
  ClosedPort closed;
  auto start = host::startLocalAgentBeside(install.host(), "http://srv.example", closed.probe());
  EXPECT_FALSE(start.process.has_value());
  EXPECT_FALSE(start.answered);
}

TEST(Launcher, ProgramThatCannotStartGivesNoHandle) {
  InstallFolder install;
  testsupport::writeFile(install.agent(), "not a program");  // no execute bit, no program image
  ClosedPort closed;
  auto start = host::startLocalAgentBeside(install.host(), "http://srv.example", closed.probe());
  EXPECT_FALSE(start.process.has_value());
  EXPECT_FALSE(start.answered);
}

TEST(Launcher, ServerThatNeverAnswersCountsAsNoAgentWithinTheBudget) {
  InstallFolder install;
  install.addAgent();
  ScopedEnv record("MORVEX_FAKE_AGENT_RECORD", install.record().string());
  // Listens (the system accepts connections) and never answers.
  testsupport::Socket silent = testsupport::Socket::loopback();
  ASSERT_TRUE(silent.ok());
  const host::SessionProbe probe = testsupport::probeAt(silent.port());

  const auto started = std::chrono::steady_clock::now();
  auto handle = host::startLocalAgentBeside(install.host(), "http://srv.example", probe).process;
  const auto waited = std::chrono::steady_clock::now() - started;
  silent.close();
  // The probe's limit must keep the whole start under 2 seconds, and the silent server then counts
  // as no agent, so a process is started.
  EXPECT_LT(waited, 2s);
  ASSERT_TRUE(handle.has_value());
  endProcess(*handle);
}

}  // namespace
