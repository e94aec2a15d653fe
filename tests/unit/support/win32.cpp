// The unit tests' system support on Windows.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <process.h>
#include <windows.h>
#include <winsock2.h>  // before windows.h, which would bring the old winsock.h
#include <ws2tcpip.h>

#include "support/support.h"

namespace testsupport {

namespace fs = std::filesystem;

void setEnvironment(const char* name, const std::optional<std::string>& value) {
  // An empty value removes the variable here, as it does for the system.
  ::_putenv_s(name, value ? value->c_str() : "");
}

const char* homeVariable() { return "USERPROFILE"; }

std::int64_t currentProcessId() { return ::_getpid(); }

std::optional<unsigned> permissionBits(const fs::path&) { return std::nullopt; }

std::optional<bool> standardStreamsOnNullDevice(std::int64_t) { return std::nullopt; }

// The handle keeps the child's exit code readable after platform::terminate has closed its own.
ChildWatch::ChildWatch(std::int64_t pid)
    : pid_(pid),
      handle_(::OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE,
                            static_cast<DWORD>(pid))) {}

ChildWatch::~ChildWatch() {
  if (handle_) ::CloseHandle(handle_);
}

bool ChildWatch::endedByForce() {
  if (!handle_ || ::WaitForSingleObject(handle_, 60000) != WAIT_OBJECT_0) return false;
  DWORD code = 0;
  return ::GetExitCodeProcess(handle_, &code) && code == 1;
}

bool isRunning(std::int64_t pid) {
  HANDLE h = ::OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
  if (!h) return false;
  const bool running = ::WaitForSingleObject(h, 0) == WAIT_TIMEOUT;
  ::CloseHandle(h);
  return running;
}

bool endById(std::int64_t pid) {
  HANDLE h = ::OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
  if (!h) return false;
  // Still running: the wait for its end times out at once.
  const bool running = ::WaitForSingleObject(h, 0) == WAIT_TIMEOUT;
  const bool ended = running && ::TerminateProcess(h, 1);
  ::CloseHandle(h);
  return ended;
}

namespace {

// Winsock is started once for the test program and left running.
void startSockets() {
  static const bool started = [] {
    WSADATA data;
    return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  (void)started;
}

SOCKET native(std::intptr_t handle) { return static_cast<SOCKET>(handle); }

// Waits up to `wait` for `s` to be readable (a connection to accept counts).
bool readable(SOCKET s, std::chrono::milliseconds wait) {
  fd_set set;
  FD_ZERO(&set);
  FD_SET(s, &set);
  const auto us = std::chrono::duration_cast<std::chrono::microseconds>(wait).count();
  timeval tv{static_cast<long>(us / 1000000), static_cast<long>(us % 1000000)};
  return ::select(0, &set, nullptr, nullptr, &tv) > 0;
}

}  // namespace

Socket Socket::loopback(bool listening) {
  startSockets();
  Socket s;
  const SOCKET fd = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (fd == INVALID_SOCKET) return s;
  s.handle_ = static_cast<std::intptr_t>(fd);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int len = sizeof a;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      (listening && ::listen(fd, 16) != 0) ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    s.close();
    return s;
  }
  s.port_ = ntohs(a.sin_port);
  return s;
}

Socket Socket::accept(std::chrono::milliseconds wait) {
  Socket c;
  if (!ok() || !readable(native(handle_), wait)) return c;
  const SOCKET fd = ::accept(native(handle_), nullptr, nullptr);
  if (fd != INVALID_SOCKET) c.handle_ = static_cast<std::intptr_t>(fd);
  return c;
}

bool Socket::receive(std::string& into, std::chrono::milliseconds wait) {
  if (!ok()) return false;
  if (!readable(native(handle_), wait)) return true;
  char buffer[1024];
  const int n = ::recv(native(handle_), buffer, sizeof buffer, 0);
  if (n <= 0) return false;
  into.append(buffer, static_cast<size_t>(n));
  return true;
}

void Socket::send(std::string_view bytes) {
  if (ok()) (void)::send(native(handle_), bytes.data(), static_cast<int>(bytes.size()), 0);
}

void Socket::close() {
  if (ok()) ::closesocket(native(handle_));
  handle_ = kNone;
}

}  // namespace testsupport
