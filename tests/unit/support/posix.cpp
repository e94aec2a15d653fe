// The unit tests' system support on POSIX.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <iterator>

#include "support/support.h"

namespace testsupport {

namespace fs = std::filesystem;

void setEnvironment(const char* name, const std::optional<std::string>& value) {
  if (value)
    ::setenv(name, value->c_str(), 1);
  else
    ::unsetenv(name);
}

const char* homeVariable() { return "HOME"; }

std::int64_t currentProcessId() { return ::getpid(); }

std::optional<unsigned> permissionBits(const fs::path& file) {
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) return std::nullopt;
  return static_cast<unsigned>(st.st_mode & 0777);
}

std::optional<bool> standardStreamsOnNullDevice(std::int64_t pid) {
  for (int fd : {0, 1, 2}) {
    std::error_code ec;
    const auto target =
        fs::read_symlink("/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd), ec);
    if (ec || target != fs::path("/dev/null")) return false;
  }
  return true;
}

// A child's end is read with waitpid, which needs nothing opened beforehand.
ChildWatch::ChildWatch(std::int64_t pid) : pid_(pid) {}

ChildWatch::~ChildWatch() = default;

bool ChildWatch::endedByForce() {
  int status = 0;
  if (::waitpid(static_cast<pid_t>(pid_), &status, 0) != static_cast<pid_t>(pid_)) return false;
  return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

bool isRunning(std::int64_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The state follows the command name, which is in parentheses and may hold any character.
  const auto close = stat.rfind(')');
  if (close == std::string::npos || close + 2 >= stat.size()) return false;
  const char state = stat[close + 2];
  return state != 'Z' && state != 'X';
}

bool endById(std::int64_t pid) { return ::kill(static_cast<pid_t>(pid), SIGKILL) == 0; }

namespace {

// Waits up to `wait` for `events` on `fd`.
bool ready(std::intptr_t fd, short events, std::chrono::milliseconds wait) {
  pollfd p{static_cast<int>(fd), events, 0};
  return ::poll(&p, 1, static_cast<int>(wait.count())) > 0;
}

}  // namespace

Socket Socket::loopback(bool listening) {
  Socket s;
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
  if (fd < 0) return s;
  s.handle_ = fd;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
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
  if (!ok() || !ready(handle_, POLLIN, wait)) return c;
  const int fd = ::accept4(static_cast<int>(handle_), nullptr, nullptr, SOCK_CLOEXEC);
  if (fd >= 0) c.handle_ = fd;
  return c;
}

bool Socket::receive(std::string& into, std::chrono::milliseconds wait) {
  if (!ok()) return false;
  if (!ready(handle_, POLLIN, wait)) return true;
  char buffer[1024];
  const ssize_t n = ::recv(static_cast<int>(handle_), buffer, sizeof buffer, 0);
  if (n <= 0) return false;
  into.append(buffer, static_cast<size_t>(n));
  return true;
}

void Socket::send(std::string_view bytes) {
  if (ok()) (void)::send(static_cast<int>(handle_), bytes.data(), bytes.size(), MSG_NOSIGNAL);
}

void Socket::close() {
  if (ok()) ::close(static_cast<int>(handle_));
  handle_ = kNone;
}

}  // namespace testsupport
