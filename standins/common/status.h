// The stand-ins' own result of an operation that can fail without ending the program: success,
// or the text of what went wrong (for the log line).
#pragma once

#include <string>
#include <utility>

namespace standins {

class [[nodiscard]] Status {
 public:
  Status() = default;  // success
  static Status failure(std::string error) { return Status(std::move(error)); }

  explicit operator bool() const { return error_.empty(); }
  const std::string& error() const { return error_; }

 private:
  explicit Status(std::string error) : error_(std::move(error)) {
    if (error_.empty()) error_ = "unknown error";
  }
  std::string error_;
};

}  // namespace standins
