// The local agent's session address played on loopback sockets, for the launcher's tests: a
// small HTTP server that answers the session path with a chosen status, and a port on which
// nothing listens.
#pragma once

#include <atomic>
#include <string>
#include <thread>

#include "host/session_probe_client.h"
#include "support/support.h"

namespace testsupport {

// A loopback port on which nothing listens, for as long as this lives: bound and never
// listening, so that a connection to it is refused and no other socket of the machine (another
// test's server, running at the same time) can take the port meanwhile.
class ClosedPort {
 public:
  int port() const { return socket_.port(); }
  host::SessionProbe probe() const;

 private:
  Socket socket_ = Socket::loopback(false);
};

inline host::SessionProbe probeAt(int port) {
  host::SessionProbe p;
  p.port = port;
  return p;
}

inline host::SessionProbe ClosedPort::probe() const { return probeAt(port()); }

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
  // Short waits, so that the loop notices `stop_`.
  static constexpr std::chrono::milliseconds kTick{20};

  void serve() {
    while (!stop_) {
      Socket c = listener_.accept(kTick);
      if (!c.ok()) continue;
      std::string request;
      while (request.find("\r\n\r\n") == std::string::npos && !stop_)
        if (!c.receive(request, kTick)) break;
      int status = 404;
      if (request.rfind("GET /local/session ", 0) == 0) {
        ++hits;
        status = status_;
      }
      c.send("HTTP/1.1 " + std::to_string(status) +
             " Status\r\nContent-Type: application/json\r\n"
             "Content-Length: 2\r\nConnection: close\r\n\r\n{}");
    }
  }

  Socket listener_ = Socket::loopback();
  int status_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace testsupport
