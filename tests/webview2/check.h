// What the check programs under Wine share: their log (check.log in the test's folder, ending
// with PASS when every check held), waiting while the thread's messages are handled, the
// stand-in's record, and the start-up of a check of the host: its arguments, the host copied
// beside its loader and the fake agent, and a run of it that is ended, with its agents, when the
// check is over.
#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstdarg>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/win32_text.h"

namespace check {

inline std::wstring wide(const std::string& text) { return platform::toWide(text); }
inline std::string utf8(const std::wstring& text) { return platform::toUtf8(text); }

// A path with backslashes only: the WebView2 loader takes "Z:/..." for a relative path.
inline std::wstring windowsPath(std::wstring path) {
  for (auto& c : path)
    if (c == L'/') c = L'\\';
  return path;
}

inline std::string readFile(const std::wstring& path) {
  std::ifstream in(std::filesystem::path(path), std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

inline void writeFile(const std::wstring& path, const std::string& text) {
  std::ofstream out(std::filesystem::path(path), std::ios::binary | std::ios::trunc);
  out << text;
}

inline std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) out.push_back(line);
  return out;
}

// A program that crashes under Wine ends with its report on standard error instead of
// waiting for a person to close Wine's crash dialog. Call first.
inline void noCrashDialog() {
  ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
  HKEY key = nullptr;
  if (::RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Wine\\WineDbg", 0, nullptr, 0, KEY_SET_VALUE,
                        nullptr, &key, nullptr) == ERROR_SUCCESS) {
    const DWORD no = 0;
    ::RegSetValueExW(key, L"ShowCrashDialog", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&no),
                     sizeof no);
    ::RegCloseKey(key);
  }
}

// The check log: every line also goes to standard error.
class Log {
 public:
  explicit Log(const std::wstring& folder) : path(folder + L"\\check.log") { writeFile(path, ""); }
  void say(const char* format, ...) {
    char buffer[4096];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    append(buffer);
  }
  // Notes a failed check unless `held`; gives `held`.
  bool expect(bool held, const std::string& what) {
    append((held ? "ok:   " : "FAIL: ") + what);
    if (!held) failed = true;
    return held;
  }
  int finish() {
    append(failed ? "FAILED" : "PASS");
    return failed ? 1 : 0;
  }

 private:
  void append(const std::string& line) {
    std::ofstream out(std::filesystem::path(path), std::ios::binary | std::ios::app);
    out << line << "\n";
    std::fprintf(stderr, "%s\n", line.c_str());
  }
  std::wstring path;
  bool failed = false;
};

// Handles this thread's messages until `done` holds or `milliseconds` passed; gives `done`.
inline bool waitFor(const std::function<bool()>& done, DWORD milliseconds) {
  const ULONGLONG end = ::GetTickCount64() + milliseconds;
  while (!done()) {
    if (::GetTickCount64() >= end) return done();
    MSG message;
    while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      ::TranslateMessage(&message);
      ::DispatchMessageW(&message);
    }
    ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
  }
  return true;
}

// The stand-in's record (MORVEX_STANDIN_RECORD).
class Record {
 public:
  explicit Record(std::wstring path) : path(std::move(path)) {}
  std::vector<std::string> all() const { return lines(readFile(path)); }
  // The first line that starts with `prefix`, or "" when none does.
  std::string find(const std::string& prefix) const {
    for (const auto& line : all())
      if (line.rfind(prefix, 0) == 0) return line;
    return "";
  }
  bool has(const std::string& prefix) const { return !find(prefix).empty(); }
  int count(const std::string& prefix) const {
    int n = 0;
    for (const auto& line : all()) n += line.rfind(prefix, 0) == 0;
    return n;
  }
  std::wstring path;
};

// Notes in the log what the host asked of the stand-in that it does not play.
inline void noteUnplayed(const Record& record, Log& log) {
  for (const auto& line : record.all())
    if (line.rfind("unplayed ", 0) == 0)
      log.say("note: the stand-in did not play %s", line.c_str());
}

// The host's main window class.
inline constexpr wchar_t kHostWindowClass[] = L"morvex.window";

// A check of the host's arguments: WORK SCENARIO BIN STANDIN FAKE_AGENT [MORE...]. WORK is the
// test's folder, BIN the host's (morvex.exe and WebView2Loader.dll), STANDIN the stand-in
// runtime's, FAKE_AGENT the agent program the host is to start.
struct Setup {
  std::wstring work, scenario, bin, standin, fakeAgent;
  std::vector<std::wstring> more;
  // Where the host runs from: WORK\app.
  std::wstring app() const { return work + L"\\app"; }
};

// A check of the host's first step: no crash dialog, and its arguments; none when they are too
// few.
inline std::optional<Setup> begin(int argc, wchar_t** argv) {
  noCrashDialog();
  if (argc < 6) return std::nullopt;
  Setup setup{windowsPath(argv[1]), argv[2], windowsPath(argv[3]), windowsPath(argv[4]),
              windowsPath(argv[5])};
  for (int i = 6; i < argc; ++i) setup.more.push_back(argv[i]);
  return setup;
}

// The host copied into WORK\app with its loader and FAKE_AGENT beside it as morvex-agent.exe,
// and the environment every run of it takes: the stand-in runtime, the web service at `server`
// and no message box. False, with the log saying so, when the copy failed.
inline bool prepareHost(const Setup& setup, Log& log, const std::string& server) {
  log.say("scenario %s", utf8(setup.scenario).c_str());
  ::CreateDirectoryW(setup.app().c_str(), nullptr);
  const auto copy = [](const std::wstring& from, const std::wstring& to) {
    return ::CopyFileW(from.c_str(), to.c_str(), FALSE) != FALSE;
  };
  const bool copied =
      copy(setup.bin + L"\\morvex.exe", setup.app() + L"\\morvex.exe") &&
      copy(setup.bin + L"\\WebView2Loader.dll", setup.app() + L"\\WebView2Loader.dll") &&
      copy(setup.fakeAgent, setup.app() + L"\\morvex-agent.exe");
  if (!log.expect(copied, "the host, its loader and the fake agent are copied together"))
    return false;
  ::SetEnvironmentVariableW(L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", setup.standin.c_str());
  ::SetEnvironmentVariableW(L"MORVEX_SERVER_URL", wide(server).c_str());
  ::SetEnvironmentVariableW(L"MORVEX_NO_MESSAGE_BOX", L"1");
  return true;
}

// One run of the host from WORK\app. Its folder holds the stand-in's record (record.txt) and
// script (script.txt), the fake agent's record (agent.txt) and the host's standard error
// (host-stderr.txt). When the check is over, whatever happened, a host still running is ended,
// and so is every agent it started: the host starts one before its window shell, and a host that
// failed, or was ended from outside, leaves it running.
class HostRun {
 public:
  HostRun(const Setup& setup, Log& log, std::wstring folder)
      : folder(std::move(folder)), record(this->folder + L"\\record.txt"), setup(setup), log(log) {
    ::CreateDirectoryW(this->folder.c_str(), nullptr);
  }
  HostRun(const HostRun&) = delete;
  HostRun& operator=(const HostRun&) = delete;
  virtual ~HostRun() {
    // The agent's record names it a moment after the host started it.
    if (process) waitFor([&] { return !agentPids().empty(); }, 5000);
    if (running()) {
      log.say("the host still runs at the end: ended");
      ::TerminateProcess(process, 99);
      ::WaitForSingleObject(process, 5000);
    }
    for (DWORD pid : agentPids()) {
      if (HANDLE agent = ::OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid)) {
        if (::WaitForSingleObject(agent, 0) == WAIT_TIMEOUT) {
          ::TerminateProcess(agent, 99);
          ::WaitForSingleObject(agent, 5000);
        }
        ::CloseHandle(agent);
      }
    }
    if (process) ::CloseHandle(process);
  }

  bool start() {
    ::SetEnvironmentVariableW(L"MORVEX_STANDIN_RECORD", record.path.c_str());
    ::SetEnvironmentVariableW(L"MORVEX_STANDIN_SCRIPT", (folder + L"\\script.txt").c_str());
    ::SetEnvironmentVariableW(L"MORVEX_FAKE_AGENT_RECORD", (folder + L"\\agent.txt").c_str());
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE err = ::CreateFileW((folder + L"\\host-stderr.txt").c_str(), GENERIC_WRITE,
                               FILE_SHARE_READ, &inherit, CREATE_ALWAYS, 0, nullptr);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = nullptr;
    startup.hStdOutput = err;
    startup.hStdError = err;
    PROCESS_INFORMATION info{};
    std::wstring line = L"\"" + setup.app() + L"\\morvex.exe\"";
    const BOOL started = ::CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                          setup.app().c_str(), &startup, &info);
    ::CloseHandle(err);
    if (!started) return false;
    ::CloseHandle(info.hThread);
    process = info.hProcess;
    return true;
  }

  bool running() const { return process && ::WaitForSingleObject(process, 0) == WAIT_TIMEOUT; }

  // The exit status once ended within `milliseconds`, else -1.
  long waitForExit(DWORD milliseconds) {
    if (!waitFor([&] { return !running(); }, milliseconds) || !process) return -1;
    DWORD status = 0;
    ::GetExitCodeProcess(process, &status);
    return static_cast<long>(status);
  }

  // The host's main window once shown within `milliseconds`, else nullptr (it ended, or it
  // shows none).
  HWND shownWindow(DWORD milliseconds) {
    HWND window = nullptr;
    waitFor(
        [&] {
          window = ::FindWindowW(kHostWindowClass, nullptr);
          return (window && ::IsWindowVisible(window)) || !running();
        },
        milliseconds);
    return window && ::IsWindowVisible(window) ? window : nullptr;
  }

  // Waits until a line starting with `prefix` is in the record, while the host runs.
  bool waitForLine(const std::string& prefix, DWORD milliseconds) {
    return waitFor([&] { return record.has(prefix) || !running(); }, milliseconds) &&
           record.has(prefix);
  }
  bool waitForLines(const std::string& prefix, int count, DWORD milliseconds) {
    return waitFor([&] { return record.count(prefix) >= count || !running(); }, milliseconds) &&
           record.count(prefix) >= count;
  }

  std::string stderrText() const { return readFile(folder + L"\\host-stderr.txt"); }

  // Writes the host's standard error and the stand-in's record into the log, for a check that
  // failed.
  void explain() {
    log.say("host's standard error:\n%s", stderrText().c_str());
    log.say("record:\n%s", readFile(record.path).c_str());
  }

  // The fake agent's starts, as its record lists them ("pid N" lines).
  std::vector<DWORD> agentPids() const {
    std::vector<DWORD> pids;
    for (const auto& line : lines(readFile(folder + L"\\agent.txt")))
      if (line.rfind("pid ", 0) == 0) pids.push_back(std::stoul(line.substr(4)));
    return pids;
  }

  const std::wstring folder;
  Record record;
  HANDLE process = nullptr;

 protected:
  const Setup& setup;
  Log& log;
};

}  // namespace check
