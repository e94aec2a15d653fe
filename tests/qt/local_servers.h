// Loopback HTTP servers for the shell page's tests: a local agent answering the session probe
// from a script of answers, and a web service recording what reaches it.
#pragma once

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace enginetest {

struct Answer {
  int status;
  std::string body;
};

class HttpServer {
 public:
  virtual ~HttpServer() { stop(); }
  // Binds 127.0.0.1:`port` (0: any free port) and serves on a thread; false when busy.
  bool start(int port = 0) {
    // One request a connection: stopping then never waits for an idle keep-alive.
    server_.set_keep_alive_max_count(1);
    // Connections in TIME-WAIT left by servers that set only SO_REUSEPORT (this library's
    // default) block a bind unless it sets SO_REUSEPORT too; since that would also let two
    // listeners share the port, a port that answers counts as busy first.
    server_.set_socket_options([](auto sock) {
      int yes = 1;
      ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
      ::setsockopt(sock, SOL_SOCKET, SO_REUSEPORT, &yes, sizeof yes);
    });
    if (port != 0 && listening(port)) return false;
    if (port == 0) {
      port_ = server_.bind_to_any_port("127.0.0.1");
      if (port_ <= 0) return false;
    } else {
      if (!server_.bind_to_port("127.0.0.1", port)) return false;
      port_ = port;
    }
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    // Stopping a server that is not listening yet would not stop it.
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return true;
  }
  void stop() {
    if (thread_.joinable()) {
      server_.stop();
      thread_.join();
    }
  }
  int port() const { return port_; }

  // Whether something accepts connections on 127.0.0.1:`port`.
  static bool listening(int port) {
    const int sock = ::socket(AF_INET, SOCK_STREAM, 0);
    if (sock < 0) return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool connected =
        ::connect(sock, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(sock);
    return connected;
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

 protected:
  httplib::Server server_;
  std::mutex mutex_;

 private:
  std::thread thread_;
  int port_ = 0;
};

// The local agent's session probe: the n-th GET gets answers[n], the last one repeated.
class FakeAgent : public HttpServer {
 public:
  explicit FakeAgent(std::vector<Answer> answers) : answers_(std::move(answers)) {
    server_.Get("/local/session", [this](const httplib::Request&, httplib::Response& res) {
      std::lock_guard lock(mutex_);
      const Answer& answer = answers_[std::min(times_.size(), answers_.size() - 1)];
      times_.push_back(std::chrono::steady_clock::now());
      res.status = answer.status;
      res.set_header("Access-Control-Allow-Origin", "morvex://app");
      res.set_header("Cache-Control", "no-store");
      res.set_content(answer.body, "application/json; charset=utf-8");
    });
  }
  ~FakeAgent() override { stop(); }
  std::vector<std::chrono::steady_clock::time_point> attempts() {
    std::lock_guard lock(mutex_);
    return times_;
  }

 private:
  std::vector<Answer> answers_;
  std::vector<std::chrono::steady_clock::time_point> times_;
};

struct SeenRequest {
  std::string method;
  std::string path;
  std::string contentType;
  std::string fetchDest;  // Sec-Fetch-Dest: where the answer is shown
  std::string body;
  std::chrono::steady_clock::time_point at;
};

// The web service: records every request and answers with a small page.
class FakeWebService : public HttpServer {
 public:
  FakeWebService() {
    auto record = [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(mutex_);
      seen_.push_back({req.method, req.path, req.get_header_value("Content-Type"),
                       req.get_header_value("Sec-Fetch-Dest"), req.body,
                       std::chrono::steady_clock::now()});
      res.set_content("<!doctype html><title>web service</title><p>" + req.path,
                      "text/html; charset=utf-8");
    };
    server_.Get(".*", record);
    server_.Post(".*", record);
  }
  ~FakeWebService() override { stop(); }
  std::vector<SeenRequest> seen() {
    std::lock_guard lock(mutex_);
    return seen_;
  }

 private:
  std::vector<SeenRequest> seen_;
};

}  // namespace enginetest
