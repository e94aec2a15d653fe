// Loopback HTTP servers for the shell page's tests: a local agent answering the session probe
// from a script of answers, and a web service recording what reaches it.
#pragma once

#include <httplib.h>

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
