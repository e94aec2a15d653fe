// A loopback site for the window's page tests: pages given by the test, attachments named by
// the query (filename*=UTF-8''...), one held half-way until released, one cut off half-way;
// every path asked for is recorded.
#pragma once

#include <algorithm>
#include <atomic>
#include <cctype>
#include <map>

#include "local_servers.h"

namespace enginetest {

class TestSite : public HttpServer {
 public:
  TestSite() {
    server_.Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
      std::string page;
      {
        std::lock_guard lock(mutex_);
        paths_.push_back(req.target);
        auto it = pages_.find(req.path);
        if (it != pages_.end()) page = it->second;
      }
      if (req.path == "/file") return attachment(req, res);
      if (req.path == "/held") return held(res);
      if (req.path == "/cut") return cut(res);
      res.set_header("Cache-Control", "no-store");
      res.set_content(page.empty() ? "<!doctype html><title>" + req.path + "</title><p>page" : page,
                      "text/html; charset=utf-8");
    });
  }
  ~TestSite() override {
    release_ = true;
    stop();
  }

  void setPage(const std::string& path, const std::string& html) {
    std::lock_guard lock(mutex_);
    pages_[path] = html;
  }
  std::vector<std::string> paths() {
    std::lock_guard lock(mutex_);
    return paths_;
  }
  size_t count(const std::string& path) {
    std::lock_guard lock(mutex_);
    return std::count(paths_.begin(), paths_.end(), path);
  }
  // Lets the held download send its second half.
  void release() { release_ = true; }
  bool heldHalfSent() const { return heldHalfSent_; }

  // The attachment body of /file?size=n: n bytes of a repeating pattern.
  static std::string body(size_t size) {
    std::string data(size, '\0');
    for (size_t i = 0; i < size; ++i) data[i] = char('a' + i % 26);
    return data;
  }
  // The query text of /file with its name percent-encoded.
  static std::string fileQuery(const std::string& name, size_t size) {
    return "/file?size=" + std::to_string(size) + "&name=" + percent(name);
  }
  static std::string percent(const std::string& text) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
      if (std::isalnum(c) || c == '-' || c == '_' || c == '~') {
        out += char(c);
      } else {
        out += '%';
        out += hex[c >> 4];
        out += hex[c & 15];
      }
    }
    return out;
  }

 private:
  void attachment(const httplib::Request& req, httplib::Response& res) {
    const std::string name = req.get_param_value("name");
    res.set_header("Content-Disposition", "attachment; filename*=UTF-8''" + percent(name));
    res.set_content(body(std::stoul(req.get_param_value("size"))), "application/octet-stream");
  }
  void held(httplib::Response& res) {
    res.set_header("Content-Disposition", "attachment; filename=\"held.bin\"");
    const std::string data = body(200000);
    res.set_content_provider(data.size(), "application/octet-stream",
                             [this, data](size_t offset, size_t, httplib::DataSink& sink) {
                               if (offset < data.size() / 2) {
                                 sink.write(data.data(), data.size() / 2);
                                 return true;
                               }
                               heldHalfSent_ = true;
                               while (!release_)
                                 std::this_thread::sleep_for(std::chrono::milliseconds(10));
                               sink.write(data.data() + offset, data.size() - offset);
                               return true;
                             });
  }
  void cut(httplib::Response& res) {
    res.set_header("Content-Disposition", "attachment; filename=\"cut.bin\"");
    res.set_content_provider(100000, "application/octet-stream",
                             [](size_t offset, size_t, httplib::DataSink& sink) {
                               if (offset > 0) return false;  // the connection drops
                               const std::string part = body(1000);
                               sink.write(part.data(), part.size());
                               return true;
                             });
  }

  std::map<std::string, std::string> pages_;
  std::vector<std::string> paths_;
  std::atomic<bool> release_{false};
  std::atomic<bool> heldHalfSent_{false};
};

}  // namespace enginetest
