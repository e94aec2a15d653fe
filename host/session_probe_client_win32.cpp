// One plain GET to the local agent's session address, over Winsock: connect, send the request,
// read the status line, close. Everything together waits at most the probe's budget.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <chrono>
#include <string>

#include "host/session_probe_client.h"

namespace host {

namespace {

using Clock = std::chrono::steady_clock;

// Winsock is started for the life of one probe.
struct WinsockSession {
  bool ok = false;
  WinsockSession() {
    WSADATA data;
    ok = ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }
  ~WinsockSession() {
    if (ok) ::WSACleanup();
  }
};

struct Socket {
  SOCKET s = INVALID_SOCKET;
  ~Socket() {
    if (s != INVALID_SOCKET) ::closesocket(s);
  }
};

// Waits until `s` is ready to write (writable = true) or to read, or the deadline passes.
bool waitReady(SOCKET s, bool writable, Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now());
  if (left.count() <= 0) return false;
  fd_set ready, failed;
  FD_ZERO(&ready);
  FD_ZERO(&failed);
  FD_SET(s, &ready);
  FD_SET(s, &failed);
  timeval tv{static_cast<long>(left.count() / 1000000), static_cast<long>(left.count() % 1000000)};
  const int n = ::select(0, writable ? nullptr : &ready, writable ? &ready : nullptr, &failed, &tv);
  return n > 0 && FD_ISSET(s, &ready) && !FD_ISSET(s, &failed);
}

// "HTTP/1.x NNN ..." gives NNN.
std::optional<int> statusOf(const std::string& head) {
  if (head.rfind("HTTP/", 0) != 0) return std::nullopt;
  const auto space = head.find(' ');
  if (space == std::string::npos || head.size() < space + 4) return std::nullopt;
  int code = 0;
  for (size_t i = space + 1; i < space + 4; ++i) {
    if (head[i] < '0' || head[i] > '9') return std::nullopt;
    code = code * 10 + (head[i] - '0');
  }
  return code;
}

}  // namespace

std::optional<int> getStatus(const SessionProbe& probe) {
  const auto deadline = Clock::now() + probe.budget;
  WinsockSession winsock;
  if (!winsock.ok) return std::nullopt;

  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<u_short>(probe.port));
  if (::inet_pton(AF_INET, probe.host.c_str(), &address.sin_addr) != 1) return std::nullopt;

  Socket sock;
  sock.s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (sock.s == INVALID_SOCKET) return std::nullopt;
  u_long nonBlocking = 1;
  ::ioctlsocket(sock.s, FIONBIO, &nonBlocking);
  if (::connect(sock.s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    if (::WSAGetLastError() != WSAEWOULDBLOCK) return std::nullopt;
    if (!waitReady(sock.s, true, deadline)) return std::nullopt;
  }

  const std::string request = "GET " + probe.path + " HTTP/1.1\r\nHost: " + probe.host + ":" +
                              std::to_string(probe.port) + "\r\nConnection: close\r\n\r\n";
  size_t sent = 0;
  while (sent < request.size()) {
    const int n = ::send(sock.s, request.data() + sent, static_cast<int>(request.size() - sent), 0);
    if (n > 0) {
      sent += static_cast<size_t>(n);
      continue;
    }
    if (n == SOCKET_ERROR && ::WSAGetLastError() == WSAEWOULDBLOCK &&
        waitReady(sock.s, true, deadline))
      continue;
    return std::nullopt;
  }

  // Only the status line is read; the rest of the answer is dropped with the connection.
  std::string head;
  while (head.find("\r\n") == std::string::npos && head.size() < 1024) {
    if (!waitReady(sock.s, false, deadline)) return std::nullopt;
    char buffer[512];
    const int n = ::recv(sock.s, buffer, sizeof buffer, 0);
    if (n > 0) {
      head.append(buffer, static_cast<size_t>(n));
      continue;
    }
    if (n == SOCKET_ERROR && ::WSAGetLastError() == WSAEWOULDBLOCK) continue;
    break;  // closed or failed
  }
  return statusOf(head.substr(0, head.find("\r\n")));
}

}  // namespace host
