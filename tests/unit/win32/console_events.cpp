// Started by the tests (hidden, so in a console of its own): installs the platform's
// termination handler, sends its own console a Ctrl+C, and writes to the file named by
// MORVEX_CONSOLE_RECORD what happened, one "key value" line each, then "end":
//   installed <0|1>       the first install succeeded
//   second <0|1>          a second install was refused
//   called <n>            how often the callback ran
//   own_thread <0|1>      the callback ran on a thread other than the main thread
//   shared_ended <0|1>    a child started plainly (sharing this console) was ended by the
//                         Ctrl+C, as a check that the event reaches the console's processes
//   hidden_running <0|1>  a child started through platform::startHidden still runs: its
//                         console is its own, so the Ctrl+C did not reach it
// The children are the fake agent named by MORVEX_TEST_FAKE_AGENT, which waits to be ended.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/platform.h"

namespace {

// Waits (bounded) until the fake agent has written its record, so it surely runs and sits in
// its console before the Ctrl+C goes out.
bool waitUntilStarted(const std::wstring& record) {
  for (int i = 0; i < 1500; ++i) {
    std::ifstream in(std::filesystem::path(record), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    if (text.str().find("end\n") != std::string::npos) return true;
    ::Sleep(20);
  }
  return false;
}

}  // namespace

int main() {
  wchar_t recordPath[32768];
  if (!::GetEnvironmentVariableW(L"MORVEX_CONSOLE_RECORD", recordPath, 32768)) return 3;

  const DWORD mainThread = ::GetCurrentThreadId();
  std::atomic<int> calls{0};
  std::atomic<DWORD> callbackThread{0};
  HANDLE called = ::CreateEventW(nullptr, FALSE, FALSE, nullptr);
  const bool installed = platform::onTerminationRequest([&] {
                           callbackThread = ::GetCurrentThreadId();
                           ++calls;
                           ::SetEvent(called);
                         }).ok();
  const bool secondRefused = !platform::onTerminationRequest([] {}).ok();

  wchar_t sleeper[32768];
  if (!::GetEnvironmentVariableW(L"MORVEX_TEST_FAKE_AGENT", sleeper, 32768)) return 5;
  const std::wstring sharedRecord = std::wstring(recordPath) + L".shared";
  const std::wstring hiddenRecord = std::wstring(recordPath) + L".hidden";
  std::wstring commandLine = L"fake_agent";
  ::SetEnvironmentVariableW(L"MORVEX_FAKE_AGENT_RECORD", sharedRecord.c_str());
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION shared{};
  if (!::CreateProcessW(sleeper, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &shared))
    return 6;
  ::SetEnvironmentVariableW(L"MORVEX_FAKE_AGENT_RECORD", hiddenRecord.c_str());
  auto hidden = platform::startHidden(std::filesystem::path(sleeper), {});
  if (!hidden) return 7;
  if (!waitUntilStarted(sharedRecord) || !waitUntilStarted(hiddenRecord)) return 8;
  HANDLE hiddenWatch =
      ::OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, static_cast<DWORD>(hidden->id()));

  // Ctrl+C to every process of this console.
  ::GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0);
  ::WaitForSingleObject(called, 30000);
  const bool sharedEnded = ::WaitForSingleObject(shared.hProcess, 30000) == WAIT_OBJECT_0;
  // The hidden child had the same time to be reached; it must still run.
  const bool hiddenRunning = ::WaitForSingleObject(hiddenWatch, 0) == WAIT_TIMEOUT;
  ::TerminateProcess(shared.hProcess, 1);
  platform::terminate(*hidden);

  std::string text = "installed " + std::to_string(installed) + "\n" + "second " +
                     std::to_string(secondRefused) + "\n" + "called " +
                     std::to_string(calls.load()) + "\n" + "own_thread " +
                     std::to_string(callbackThread != 0 && callbackThread != mainThread) + "\n" +
                     "shared_ended " + std::to_string(sharedEnded) + "\n" + "hidden_running " +
                     std::to_string(hiddenRunning) + "\n" + "end\n";
  HANDLE out = ::CreateFileW(recordPath, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
  if (out == INVALID_HANDLE_VALUE) return 4;
  DWORD written = 0;
  ::WriteFile(out, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  ::CloseHandle(out);
  return 0;
}
