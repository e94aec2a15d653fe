// Starting the agent on Windows, proven with a real child (argv_recorder.exe) that writes down
// what it received: its arguments as CommandLineToArgvW splits its command line, its start-up
// information, its standard handles, its current folder and the handles it inherited.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <thread>

#include "host/agent_launcher.h"
#include "platform/platform.h"
#include "support/loopback.h"
#include "support/support.h"
#include "win32_support.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testsupport::TempFolder;
using win32test::ScopedWideEnv;

std::string unhex(const std::string& h) {
  if (h == "-") return {};
  std::string out;
  for (size_t i = 0; i + 1 < h.size(); i += 2)
    out += static_cast<char>(std::stoi(h.substr(i, 2), nullptr, 16));
  return out;
}

// What the recorder wrote: its arguments in order, and the other lines by their first word.
struct Record {
  std::vector<std::string> args;
  std::map<std::string, std::string> lines;
};

// Waits for the recorder's file to be complete (generously bounded: under an emulator a start
// can take seconds).
std::optional<Record> waitForRecord(const fs::path& file) {
  for (int i = 0; i < 1500; ++i) {
    const std::string text = testsupport::readFile(file);
    if (text.size() >= 4 && text.compare(text.size() - 4, 4, "end\n") == 0) {
      Record r;
      size_t at = 0;
      while (at < text.size()) {
        const size_t eol = text.find('\n', at);
        const std::string line = text.substr(at, eol - at);
        at = eol + 1;
        const size_t space = line.find(' ');
        const std::string key = line.substr(0, space);
        const std::string value = space == std::string::npos ? "" : line.substr(space + 1);
        if (key == "arg")
          r.args.push_back(unhex(value));
        else
          r.lines[key] = value;
      }
      return r;
    }
    std::this_thread::sleep_for(20ms);
  }
  return std::nullopt;
}

// A folder like the host's install folder, with the recorder beside the host as the agent.
struct InstallFolder {
  TempFolder folder;
  fs::path host() const { return folder.path() / "morvex.exe"; }
  fs::path agent() const { return folder.path() / host::agentProgramName(); }
  fs::path record() const { return folder.path() / "record.txt"; }
  void addRecorder() const { fs::copy_file(win32test::argvRecorder(), agent()); }
};

struct QuotingCase {
  const char* name;
  std::string address;
};

class LauncherQuoting : public testing::TestWithParam<QuotingCase> {};

// The server address reaches the agent unchanged, as one argument after "-server".
TEST_P(LauncherQuoting, AddressArrivesAsOneArgument) {
  InstallFolder install;
  ASSERT_NO_FATAL_FAILURE(install.addRecorder());
  ScopedWideEnv record(L"MORVEX_ARGV_RECORD", install.record().native());
  testsupport::ClosedPort closed;
  auto start = host::startLocalAgentBeside(install.host(), GetParam().address, closed.probe());
  auto& handle = start.process;
  ASSERT_TRUE(handle.has_value()) << "no agent started; the probe was answered: " << start.answered;
  auto got = waitForRecord(install.record());
  ASSERT_TRUE(got.has_value()) << "the agent wrote no record";
  ASSERT_EQ(got->args.size(), 3u);
  EXPECT_EQ(win32test::pathOf(got->args[0]), install.agent().lexically_normal());
  EXPECT_EQ(got->args[1], "-server");
  EXPECT_EQ(got->args[2], GetParam().address);
  platform::terminate(*handle);
}

INSTANTIATE_TEST_SUITE_P(
    AwkwardAddresses, LauncherQuoting,
    testing::Values(QuotingCase{"plain", "https://www.example.cn"},
                    QuotingCase{"space", "http://a b.example/x y"},
                    QuotingCase{"leading_and_trailing_spaces", "  http://a.example  "},
                    QuotingCase{"only_a_space", " "}, QuotingCase{"tab", "http://a\tb.example"},
                    QuotingCase{"newline", "http://a\nb.example"},
                    QuotingCase{"quote_inside", "http://a.example/\"q\""},
                    QuotingCase{"quote_alone", "\""},
                    QuotingCase{"quote_at_end_after_space", "a b\""},
                    QuotingCase{"trailing_backslash", "http://a.example\\"},
                    QuotingCase{"trailing_backslashes_with_space", "C:\\a b\\\\"},
                    QuotingCase{"backslash_without_space", "C:\\path\\"},
                    QuotingCase{"backslash_before_quote", "a\\\"b"},
                    QuotingCase{"backslashes_before_quote", "a\\\\\\\"b c"},
                    QuotingCase{"backslashes_inside", "\\\\server\\share\\x y"},
                    QuotingCase{"non_ascii", "https://墨芮.example/帮办?q=墨芮 帮办"},
                    QuotingCase{"non_bmp", "http://a.example/\xF0\x9F\x98\x80"},
                    QuotingCase{"shell_characters", "http://a.example/?a=1&b=2|c^d%PATH%<e>"},
                    QuotingCase{"empty", ""}),
    [](const testing::TestParamInfo<QuotingCase>& info) { return std::string(info.param.name); });

// Window hidden, standard streams on the null device, current folder inherited (and the
// environment: the recorder finds its record file through it).
TEST(StartHidden, ChildGetsHiddenWindowNullStreamsAndOurFolder) {
  TempFolder t;
  const fs::path record = t.path() / "record.txt";
  ScopedWideEnv recordEnv(L"MORVEX_ARGV_RECORD", record.native());
  auto p = platform::startHidden(win32test::argvRecorder(), {"x"});
  ASSERT_TRUE(p.ok()) << p.error();
  auto got = waitForRecord(record);
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(got->lines["show"], "1 " + std::to_string(SW_HIDE));
  EXPECT_EQ(got->lines["stdio"], "nul nul nul");
  EXPECT_EQ(win32test::pathOf(unhex(got->lines["cwd"])), fs::current_path());
  platform::terminate(*p);
}

// Only the null device's handle is inherited: an inheritable handle of the host made before the
// start is not open in the child.
TEST(StartHidden, ChildInheritsNoOtherHandle) {
  if (auto wine = win32test::wineVersion())
    GTEST_SKIP() << "Wine " << *wine
                 << " ignores PROC_THREAD_ATTRIBUTE_HANDLE_LIST and passes on every inheritable "
                    "handle; this holds on Windows only";
  TempFolder t;
  const fs::path record = t.path() / "record.txt";
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE event = ::CreateEventW(&inheritable, TRUE, FALSE, nullptr);
  ASSERT_NE(event, nullptr);
  ScopedWideEnv recordEnv(L"MORVEX_ARGV_RECORD", record.native());
  ScopedWideEnv probe(L"MORVEX_PROBE_HANDLE",
                      std::to_wstring(reinterpret_cast<std::uintptr_t>(event)));
  auto p = platform::startHidden(win32test::argvRecorder(), {});
  ASSERT_TRUE(p.ok()) << p.error();
  auto got = waitForRecord(record);
  ::CloseHandle(event);
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(got->lines["inherited"], "0");
  platform::terminate(*p);
}

// The own program path is whole even when it is longer than MAX_PATH.
TEST(StartHidden, OwnProgramPathLongerThanMaxPath) {
  TempFolder t;
  fs::path deep = t.path();
  while (deep.native().size() < 400) deep /= std::wstring(60, L'd') + L"墨芮";
  // Made with the "\\?\" prefix, the one way past MAX_PATH on every Windows version.
  const std::wstring longPrefix = L"\\\\?\\";
  std::wstring sofar = longPrefix + t.path().native();
  for (const auto& part : deep.lexically_relative(t.path())) {
    sofar += L"\\" + part.native();
    ASSERT_TRUE(::CreateDirectoryW(sofar.c_str(), nullptr)) << ::GetLastError();
  }
  const fs::path program = deep / "recorder.exe";
  ASSERT_TRUE(::CopyFileW(win32test::argvRecorder().c_str(),
                          (longPrefix + program.native()).c_str(), FALSE));
  const fs::path record = t.path() / "record.txt";
  ScopedWideEnv recordEnv(L"MORVEX_ARGV_RECORD", record.native());
  // Started by its plain path where the system allows that, else by its "\\?\" form.
  auto p = platform::startHidden(program, {});
  fs::path started = program;
  if (!p.ok()) {
    started = fs::path(longPrefix + program.native());
    p = platform::startHidden(started, {});
  }
  if (!p.ok())
    GTEST_SKIP() << "this system starts no program from a path longer than MAX_PATH: " << p.error();
  auto got = waitForRecord(record);
  ASSERT_TRUE(got.has_value());
  ASSERT_NE(got->lines["self"], "error");
  const fs::path self = win32test::pathOf(unhex(got->lines["self"]));
  EXPECT_GT(self.native().size(), static_cast<size_t>(MAX_PATH));
  EXPECT_TRUE(self == program || self == started) << win32test::utf8(self.native());
  platform::terminate(*p);
  std::error_code ignored;
  fs::remove_all(
      fs::path(longPrefix + (t.path() / *deep.lexically_relative(t.path()).begin()).native()),
      ignored);
}

// The console's Ctrl+C reaches the termination callback, on a thread of its own, and does not
// reach a program started hidden. The test program itself runs hidden, so in a console of its
// own that the event cannot leave.
TEST(TerminationRequest, CtrlCCallsTheCallbackOnAThreadOfItsOwn) {
  TempFolder t;
  const fs::path record = t.path() / "record.txt";
  ScopedWideEnv recordEnv(L"MORVEX_CONSOLE_RECORD", record.native());
  const char* program = std::getenv("MORVEX_TEST_CONSOLE_EVENTS");
  ASSERT_NE(program, nullptr);
  auto p = platform::startHidden(program, {});
  ASSERT_TRUE(p.ok()) << p.error();
  auto got = waitForRecord(record);
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(got->lines["installed"], "1");
  EXPECT_EQ(got->lines["second"], "1");
  EXPECT_EQ(got->lines["called"], "1");
  EXPECT_EQ(got->lines["own_thread"], "1");
  EXPECT_EQ(got->lines["shared_ended"], "1") << "the Ctrl+C reached no process of the console";
  EXPECT_EQ(got->lines["hidden_running"], "1") << "the Ctrl+C reached the hidden child";
  platform::terminate(*p);
}

}  // namespace
