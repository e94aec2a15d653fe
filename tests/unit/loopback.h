// Real sockets on the loopback address for the launcher's tests, on POSIX and on Windows: a
// small HTTP server that answers the session path with a chosen status, a listener that
// accepts and never answers, and a port on which nothing listens.
#pragma once

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <atomic>
#include <string>
#include <thread>

#include "host/agent_launcher.h"

namespace testsupport {

#ifdef _WIN32
using SocketHandle = SOCKET;
inline constexpr SocketHandle kNoSocket = INVALID_SOCKET;
inline void closeSocket(SocketHandle s) { ::closesocket(s); }
// Winsock is started once for the test program and left running.
inline void startSockets() {
  static const bool started = [] {
    WSADATA data;
    return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  (void)started;
}
#else
using SocketHandle = int;
inline constexpr SocketHandle kNoSocket = -1;
inline void closeSocket(SocketHandle s) { ::close(s); }
inline void startSockets() {}
#endif

// A TCP socket bound to an ephemeral loopback port, listening unless told otherwise.
class LoopbackSocket {
 public:
  explicit LoopbackSocket(bool listening = true) {
    startSockets();
    s_ = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ok_ = s_ != kNoSocket && ::bind(s_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
          (!listening || ::listen(s_, 16) == 0);
    socklen_t len = sizeof a;
    if (ok_ && ::getsockname(s_, reinterpret_cast<sockaddr*>(&a), &len) == 0)
      port_ = ntohs(a.sin_port);
  }
  ~LoopbackSocket() { close(); }
  LoopbackSocket(const LoopbackSocket&) = delete;
  LoopbackSocket& operator=(const LoopbackSocket&) = delete;

  bool ok() const { return ok_ && port_ > 0; }
  int port() const { return port_; }
  SocketHandle handle() const { return s_; }
  void close() {
    if (s_ != kNoSocket) closeSocket(s_);
    s_ = kNoSocket;
  }

 private:
  SocketHandle s_ = kNoSocket;
  bool ok_ = false;
  int port_ = 0;
};

// A loopback port on which nothing listens: bound, read, and given back.
inline int closedPort() {
  LoopbackSocket s(false);
  return s.port();
}

inline host::SessionProbe probeAt(int port) {
  host::SessionProbe p;
  p.port = port;
  return p;
}

// An HTTP server on an ephemeral loopback port: GET /local/session gets `status` with a small
// JSON body, anything else 404. Counts the session requests. One connection at a time.
class SessionServer {
 public:
  explicit SessionServer(int status) : status_(status) {
    thread_ = std::thread([this] { serve(); });
  }
  ~SessionServer() {
    stop_ = true;
    thread_.join();
  }
  bool ok() const { return listener_.ok(); }
  int port() const { return listener_.port(); }
  host::SessionProbe probe() const { return probeAt(port()); }
  std::atomic<int> hits{0};

 private:
  // Waits up to 20 ms for `s` to be readable, so the loop notices `stop_`.
  static bool readable(SocketHandle s) {
    fd_set set;
    FD_ZERO(&set);
    FD_SET(s, &set);
    timeval tv{0, 20000};
    return ::select(static_cast<int>(s) + 1, &set, nullptr, nullptr, &tv) > 0;
  }

  void serve() {
    while (!stop_) {
      if (!readable(listener_.handle())) continue;
      SocketHandle c = ::accept(listener_.handle(), nullptr, nullptr);
      if (c == kNoSocket) continue;
      std::string request;
      while (request.find("\r\n\r\n") == std::string::npos && !stop_) {
        if (!readable(c)) continue;
        char buffer[1024];
        const int n = static_cast<int>(::recv(c, buffer, sizeof buffer, 0));
        if (n <= 0) break;
        request.append(buffer, static_cast<size_t>(n));
      }
      int status = 404;
      if (request.rfind("GET /local/session ", 0) == 0) {
        ++hits;
        status = status_;
      }
      const std::string answer = "HTTP/1.1 " + std::to_string(status) +
                                 " Status\r\nContent-Type: application/json\r\n"
                                 "Content-Length: 2\r\nConnection: close\r\n\r\n{}";
      (void)::send(c, answer.data(), static_cast<int>(answer.size()), 0);
      closeSocket(c);
    }
  }

  LoopbackSocket listener_;
  int status_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace testsupport
