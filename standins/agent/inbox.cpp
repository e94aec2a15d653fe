#include "agent/inbox.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <system_error>

namespace agent {

namespace fs = std::filesystem;

namespace {

standins::Status systemError(const std::string& what, const fs::path& path) {
  return standins::Status::failure(what + " " + path.string() + ": " + std::strerror(errno));
}

// The last line of the file that ends with a line feed, or "".
std::string lastLine(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return {};
  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  const std::streamoff span = std::min<std::streamoff>(size, 1 << 16);
  std::string tail(static_cast<size_t>(span), '\0');
  in.seekg(size - span);
  in.read(tail.data(), span);
  if (tail.empty() || tail.back() != '\n') return {};
  tail.pop_back();
  const auto start = tail.rfind('\n');
  return start == std::string::npos ? (span == size ? tail : std::string())
                                    : tail.substr(start + 1);
}

}  // namespace

Inbox::Inbox(const fs::path& home)
    : events_(home / ".morvex" / "inbox" / "events.jsonl"),
      state_(home / ".morvex" / "agent-state.json") {}

standins::Status Inbox::append(const standins::Json& record) const {
  std::error_code ec;
  fs::create_directories(events_.parent_path(), ec);
  if (ec)
    return standins::Status::failure("cannot create " + events_.parent_path().string() + ": " +
                                     ec.message());
  const std::string line =
      record.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
  const int fd = ::open(events_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return systemError("cannot open", events_);
  ssize_t written;
  do {
    written = ::write(fd, line.data(), line.size());
  } while (written < 0 && errno == EINTR);
  const int savedErrno = errno;
  ::close(fd);
  if (written != static_cast<ssize_t>(line.size())) {
    errno = written < 0 ? savedErrno : EIO;
    return systemError("cannot append to", events_);
  }
  return {};
}

std::int64_t Inbox::position(const std::string& key) const {
  std::int64_t saved = 0;
  {
    std::ifstream in(state_, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    const auto state = standins::Json::parse(text.str(), nullptr, false);
    if (state.is_object() && state.contains("positions") && state["positions"].is_object()) {
      const auto& positions = state["positions"];
      if (positions.contains(key) && positions[key].is_number_integer())
        saved = positions[key].get<std::int64_t>();
    }
  }
  const auto last = standins::Json::parse(lastLine(events_), nullptr, false);
  if (last.is_object() && last.value("source", std::string()) == key && last.contains("id") &&
      last["id"].is_number_integer())
    saved = std::max(saved, last["id"].get<std::int64_t>());
  return saved;
}

standins::Status Inbox::savePosition(const std::string& key, std::int64_t id) const {
  standins::Json state = standins::Json::object();
  {
    std::ifstream in(state_, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    auto old = standins::Json::parse(text.str(), nullptr, false);
    if (old.is_object()) state = std::move(old);
  }
  if (!state.contains("positions") || !state["positions"].is_object())
    state["positions"] = standins::Json::object();
  state["positions"][key] = id;
  std::error_code ec;
  fs::create_directories(state_.parent_path(), ec);
  const fs::path temporary = state_.string() + ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << state.dump(2) << "\n";
    if (!out.flush()) return standins::Status::failure("cannot write " + temporary.string());
  }
  fs::rename(temporary, state_, ec);
  if (ec)
    return standins::Status::failure("cannot replace " + state_.string() + ": " + ec.message());
  return {};
}

}  // namespace agent
