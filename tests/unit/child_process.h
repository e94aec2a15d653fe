// Watching a child that platform::startHidden started, on POSIX and on Windows: the tests
// start real programs and check how they ended.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <winsock2.h>  // before windows.h, which would bring the old winsock.h
#include <windows.h>
#else
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#endif

namespace testsupport {

// Opened while the child still runs (before platform::terminate closes its handle), so that
// its end can be waited for afterwards.
class ChildWatch {
 public:
  explicit ChildWatch(std::int64_t pid) : pid_(pid) {
#ifdef _WIN32
    handle_ = ::OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE,
                            static_cast<DWORD>(pid));
#endif
  }
  ~ChildWatch() {
#ifdef _WIN32
    if (handle_) ::CloseHandle(handle_);
#endif
  }
  ChildWatch(const ChildWatch&) = delete;
  ChildWatch& operator=(const ChildWatch&) = delete;

  // Waits for the child to end and tells whether it was ended by force: killed by SIGKILL on
  // POSIX, or ended with exit code 1 through TerminateProcess on Windows (the programs the
  // tests start never end with 1 by themselves).
  bool endedByForce() {
#ifdef _WIN32
    if (!handle_ || ::WaitForSingleObject(handle_, 60000) != WAIT_OBJECT_0) return false;
    DWORD code = 0;
    return ::GetExitCodeProcess(handle_, &code) && code == 1;
#else
    int status = 0;
    if (::waitpid(static_cast<pid_t>(pid_), &status, 0) != static_cast<pid_t>(pid_)) return false;
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
#endif
  }

 private:
  std::int64_t pid_;
#ifdef _WIN32
  HANDLE handle_ = nullptr;
#endif
};

// Ends the running process `pid` by force, as platform::terminate does, through a handle or
// signal of the caller's own. False when there is no such running process.
inline bool endById(std::int64_t pid) {
#ifdef _WIN32
  HANDLE h = ::OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
  if (!h) return false;
  // Still running: the wait for its end times out at once.
  const bool running = ::WaitForSingleObject(h, 0) == WAIT_TIMEOUT;
  const bool ended = running && ::TerminateProcess(h, 1);
  ::CloseHandle(h);
  return ended;
#else
  return ::kill(static_cast<pid_t>(pid), SIGKILL) == 0;
#endif
}

// A program that runs until it is ended: the fake agent (it waits a minute), named by
// MORVEX_TEST_FAKE_AGENT, which the test registration sets.
inline std::filesystem::path sleeperProgram() {
  const char* fake = std::getenv("MORVEX_TEST_FAKE_AGENT");
  return fake ? std::filesystem::path(fake) : std::filesystem::path();
}

}  // namespace testsupport
