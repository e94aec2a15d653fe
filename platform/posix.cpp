// POSIX implementation of the platform seam.
#include <arpa/inet.h>
#include <fcntl.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/platform.h"
#include "platform/rendezvous_name.h"

extern char** environ;

namespace platform {

namespace fs = std::filesystem;

namespace {

Error systemError(const std::string& what, int err) {
  return Error{what + ": " + std::strerror(err)};
}

}  // namespace

Result<fs::path> ownProgramPath() {
  std::error_code ec;
  fs::path p = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return Error{"cannot read own program path: " + ec.message()};
  return p;
}

std::optional<std::string> environmentVariable(const char* name) {
  const char* v = std::getenv(name);
  if (!v) return std::nullopt;
  return std::string(v);
}

Result<fs::path> homeFolder() {
  auto home = environmentVariable("HOME");
  if (!home || home->empty()) return Error{"no home folder: HOME is not set"};
  return fs::path(*home);
}

Result<fs::path> appDataFolder() {
  auto xdg = environmentVariable("XDG_CONFIG_HOME");
  if (xdg && !xdg->empty()) return fs::path(*xdg);
  auto home = homeFolder();
  if (!home) return Error{"no application-data folder: " + home.error()};
  return *home / ".config";
}

Status createFolders(const fs::path& folder, unsigned mode) {
  fs::path sofar;
  for (const auto& part : folder.lexically_normal()) {
    sofar /= part;
    if (part.empty() || part == "/") continue;
    if (::mkdir(sofar.c_str(), static_cast<mode_t>(mode)) == 0) continue;
    int err = errno;
    struct stat st {};
    if (err == EEXIST && ::stat(sofar.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) continue;
    if (err == EEXIST) return Error{"cannot create folder " + sofar.string() + ": not a folder"};
    return systemError("cannot create folder " + sofar.string(), err);
  }
  return {};
}

Status writeWholeFile(const fs::path& file, std::string_view bytes, unsigned mode) {
  int fd =
      ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, static_cast<mode_t>(mode));
  if (fd < 0) return systemError("cannot open " + file.string(), errno);
  const char* p = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int err = errno;
      ::close(fd);
      return systemError("cannot write " + file.string(), err);
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  if (::close(fd) != 0) return systemError("cannot close " + file.string(), errno);
  return {};
}

std::string_view executableSuffix() { return ""; }

// What a Process shares between the thread that waits for its end and those that end it.
struct Process::State {
  std::mutex lock;
  pid_t pid = -1;
  bool terminated = false;
  // The end has been gathered: the id is the system's again and may name another process.
  bool gathered = false;
  bool stopAsked = false;
  // Made by the first waitForEnd: readable once the process has ended, and once the wait is
  // called off.
  int endFd = -1;
  int stopFd = -1;

  ~State() {
    if (endFd >= 0) ::close(endFd);
    if (stopFd >= 0) ::close(stopFd);
  }
};

Process::Process() = default;

Process::Process(Process&& other) noexcept = default;

Process& Process::operator=(Process&& other) noexcept = default;

Process::~Process() = default;

bool Process::valid() const {
  if (!state_) return false;
  std::lock_guard guard(state_->lock);
  return !state_->terminated;
}

std::int64_t Process::id() const { return state_ ? state_->pid : -1; }

Result<Process> startHidden(const fs::path& program, const std::vector<std::string>& args) {
  std::vector<std::string> argvStore;
  argvStore.push_back(program.string());
  argvStore.insert(argvStore.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argvStore) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);

  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // A session of its own keeps the terminal's signals away from the agent; a clean signal
  // mask and default dispositions keep the host's own handling out of it.
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
#ifdef POSIX_SPAWN_SETSID
  flags |= POSIX_SPAWN_SETSID;
#endif
  posix_spawnattr_setflags(&attr, flags);

  pid_t pid = -1;
  int rc = posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return systemError("cannot start " + program.string(), rc);
  Process p;
  p.state_ = std::make_unique<Process::State>();
  p.state_->pid = pid;
  return p;
}

void terminate(Process& process) {
  if (!process.state_) return;
  Process::State& s = *process.state_;
  std::lock_guard guard(s.lock);
  if (s.terminated) return;
  s.terminated = true;
  // Until its end is gathered, under this same lock, the ended child keeps its id.
  if (!s.gathered) ::kill(s.pid, SIGKILL);
}

Result<WaitEnd> waitForEnd(Process& process) {
  if (!process.state_) return Error{"no process to wait for"};
  Process::State& s = *process.state_;
  int endFd = -1, stopFd = -1;
  {
    std::lock_guard guard(s.lock);
    if (s.gathered) return WaitEnd::Ended;
    if (s.stopAsked) return WaitEnd::CalledOff;
    if (s.endFd < 0) {
      // A pidfd: it refers to this child alone and becomes readable when it ends, without
      // gathering its end.
      const long fd = ::syscall(SYS_pidfd_open, s.pid, 0);
      if (fd < 0) return systemError("cannot wait for process " + std::to_string(s.pid), errno);
      s.endFd = static_cast<int>(fd);
    }
    if (s.stopFd < 0) {
      s.stopFd = ::eventfd(0, EFD_CLOEXEC);
      if (s.stopFd < 0)
        return systemError("cannot wait for process " + std::to_string(s.pid), errno);
    }
    endFd = s.endFd;
    stopFd = s.stopFd;
  }
  pollfd fds[2] = {{endFd, POLLIN, 0}, {stopFd, POLLIN, 0}};
  while (::poll(fds, 2, -1) < 0) {
    if (errno != EINTR) return systemError("cannot wait for process", errno);
  }
  std::lock_guard guard(s.lock);
  if (!(fds[0].revents & (POLLIN | POLLHUP))) return WaitEnd::CalledOff;
  if (!s.gathered) {
    int status = 0;
    while (::waitpid(s.pid, &status, 0) < 0 && errno == EINTR) {
    }
    s.gathered = true;
  }
  return WaitEnd::Ended;
}

void stopWaiting(Process& process) {
  if (!process.state_) return;
  Process::State& s = *process.state_;
  std::lock_guard guard(s.lock);
  s.stopAsked = true;
  if (s.stopFd >= 0) {
    const std::uint64_t one = 1;
    ssize_t ignored = ::write(s.stopFd, &one, sizeof one);
    (void)ignored;
  }
}

namespace {

int terminationPipe[2] = {-1, -1};

void onSignal(int) {
  const char byte = 1;
  int saved = errno;
  ssize_t ignored = ::write(terminationPipe[1], &byte, 1);
  (void)ignored;
  errno = saved;
}

}  // namespace

Status onTerminationRequest(std::function<void()> onRequest) {
  if (terminationPipe[0] >= 0) return Error{"termination handler already installed"};
  if (::pipe2(terminationPipe, O_CLOEXEC) != 0) return systemError("cannot create pipe", errno);
  std::thread([fd = terminationPipe[0], onRequest = std::move(onRequest)] {
    char byte;
    for (;;) {
      ssize_t n = ::read(fd, &byte, 1);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;
      onRequest();
    }
  }).detach();
  struct sigaction sa {};
  sa.sa_handler = onSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  ::sigaction(SIGINT, &sa, nullptr);
  ::sigaction(SIGTERM, &sa, nullptr);
  ::sigaction(SIGHUP, &sa, nullptr);
  return {};
}

namespace {

using Clock = std::chrono::steady_clock;

// Closes the socket when the exchange ends, however it ends.
struct SocketCloser {
  int fd;
  ~SocketCloser() { ::close(fd); }
};

// Waits until `fd` has one of `events`, or the deadline passes.
bool waitFor(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    pollfd p{fd, events, 0};
    const int n = ::poll(&p, 1, static_cast<int>(left));
    if (n < 0 && errno == EINTR) continue;
    return n > 0 && (p.revents & events);
  }
}

}  // namespace

Result<std::string> sendAndReadFirstLine(const std::string& address, int port,
                                         std::string_view request,
                                         std::chrono::milliseconds budget) {
  const auto deadline = Clock::now() + budget;
  sockaddr_in peer{};
  peer.sin_family = AF_INET;
  peer.sin_port = htons(static_cast<std::uint16_t>(port));
  if (::inet_pton(AF_INET, address.c_str(), &peer.sin_addr) != 1)
    return Error{"not an IPv4 address: " + address};

  // Non-blocking throughout, so that every wait is a poll bounded by the one deadline.
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP);
  if (fd < 0) return systemError("cannot make a socket", errno);
  SocketCloser closer{fd};
  if (::connect(fd, reinterpret_cast<sockaddr*>(&peer), sizeof peer) != 0) {
    if (errno != EINPROGRESS) return systemError("cannot connect", errno);
    if (!waitFor(fd, POLLOUT, deadline)) return Error{"cannot connect: no answer in time"};
    int err = 0;
    socklen_t len = sizeof err;
    ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
    if (err != 0) return systemError("cannot connect", err);
  }

  size_t sent = 0;
  while (sent < request.size()) {
    const ssize_t n = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
    if (n > 0) {
      sent += static_cast<size_t>(n);
    } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
      if (!waitFor(fd, POLLOUT, deadline)) return Error{"cannot send: no room in time"};
    } else {
      return systemError("cannot send", errno);
    }
  }

  std::string answer;
  while (answer.find("\r\n") == std::string::npos && answer.size() < 1024) {
    if (!waitFor(fd, POLLIN, deadline)) return Error{"no answer in time"};
    char buffer[512];
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n > 0) {
      answer.append(buffer, static_cast<size_t>(n));
    } else if (n == 0) {
      break;  // the peer closed
    } else if (errno != EAGAIN && errno != EINTR) {
      return systemError("cannot read the answer", errno);
    }
  }
  return answer.substr(0, answer.find("\r\n"));
}

namespace {

// Where a rendezvous's lock file and socket live: $XDG_RUNTIME_DIR, the user's own folder of the
// session, else the caller's private folder (made when `make`).
Result<fs::path> rendezvousFolder(const RendezvousPlace& place, bool make) {
  if (auto runtime = environmentVariable("XDG_RUNTIME_DIR"); runtime && !runtime->empty())
    return fs::path(*runtime);
  if (place.privateFolder.empty()) return Error{"no folder for the rendezvous"};
  if (make) {
    if (auto made = createFolders(place.privateFolder, 0700); !made) return Error{made.error()};
  }
  return place.privateFolder;
}

// A socket's address for `path`. A path too long for it (108 bytes) is reached through the
// folder's descriptor, /proc/self/fd/N/NAME, which `folder` keeps open while the address is used.
struct SocketAddress {
  sockaddr_un address{};
  int folder = -1;
  ~SocketAddress() {
    if (folder >= 0) ::close(folder);
  }
};

Status fillSocketAddress(SocketAddress& out, const fs::path& path) {
  out.address.sun_family = AF_UNIX;
  std::string text = path.string();
  if (text.size() >= sizeof out.address.sun_path) {
    out.folder = ::open(path.parent_path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (out.folder < 0) return systemError("cannot open " + path.parent_path().string(), errno);
    text = "/proc/self/fd/" + std::to_string(out.folder) + "/" + path.filename().string();
    if (text.size() >= sizeof out.address.sun_path) return Error{"socket path too long: " + text};
  }
  std::memcpy(out.address.sun_path, text.c_str(), text.size() + 1);
  return {};
}

using RendezvousClock = std::chrono::steady_clock;

// Waits until `fd` has one of `events`, or the deadline passes.
bool readyBefore(int fd, short events, RendezvousClock::time_point deadline) {
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - RendezvousClock::now())
            .count();
    if (left < 0) return false;
    pollfd p{fd, events, 0};
    const int n = ::poll(&p, 1, static_cast<int>(left));
    if (n < 0 && errno == EINTR) continue;
    return n > 0;
  }
}

// Writes all of `bytes` before the deadline.
bool sendAllBefore(int fd, std::string_view bytes, RendezvousClock::time_point deadline) {
  while (!bytes.empty()) {
    const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      bytes.remove_prefix(static_cast<size_t>(n));
    } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
      if (!readyBefore(fd, POLLOUT, deadline)) return false;
    } else {
      return false;
    }
  }
  return true;
}

enum class LineRead { Line, Closed, TimedOut };

// Reads up to the first line end (at most 4096 bytes) before the deadline.
LineRead readLineBefore(int fd, std::string& line, RendezvousClock::time_point deadline) {
  line.clear();
  while (line.find('\n') == std::string::npos) {
    if (line.size() > 4096) return LineRead::Closed;
    if (!readyBefore(fd, POLLIN, deadline)) return LineRead::TimedOut;
    char buffer[512];
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n > 0) {
      line.append(buffer, static_cast<size_t>(n));
    } else if (n == 0) {
      return LineRead::Closed;
    } else if (errno != EAGAIN && errno != EINTR) {
      return LineRead::Closed;
    }
  }
  line.resize(line.find('\n'));
  return LineRead::Line;
}

}  // namespace

struct Rendezvous::State {
  int lock = -1;
  int listener = -1;
  int stop = -1;
  fs::path socket;
  std::thread answering;

  ~State() {
    if (answering.joinable()) {
      const std::uint64_t one = 1;
      ssize_t ignored = ::write(stop, &one, sizeof one);
      (void)ignored;
      answering.join();
    }
    if (listener >= 0) {
      ::close(listener);
      ::unlink(socket.c_str());
    }
    if (stop >= 0) ::close(stop);
    // Last: the next start may take over only once this one's socket is gone.
    if (lock >= 0) ::close(lock);
  }
};

Rendezvous::Rendezvous() = default;
Rendezvous::Rendezvous(Rendezvous&& other) noexcept = default;
Rendezvous& Rendezvous::operator=(Rendezvous&& other) noexcept = default;
Rendezvous::~Rendezvous() = default;

Result<std::optional<Rendezvous>> claimRendezvous(const RendezvousPlace& place) {
  auto folder = rendezvousFolder(place, true);
  if (!folder) return Error{folder.error()};
  const std::string name = rendezvousName(place.key);
  auto state = std::make_unique<Rendezvous::State>();
  const fs::path lockPath = *folder / (name + ".lock");
  state->lock = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (state->lock < 0) return systemError("cannot open " + lockPath.string(), errno);
  // The lock is the open file's: the system lets it go when the process ends, however it ends.
  while (::flock(state->lock, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    if (errno == EWOULDBLOCK) return std::optional<Rendezvous>();
    return systemError("cannot lock " + lockPath.string(), errno);
  }
  // Held: a socket that a holder which was killed left behind goes.
  state->socket = *folder / (name + ".socket");
  ::unlink(state->socket.c_str());
  SocketAddress address;
  if (auto filled = fillSocketAddress(address, state->socket); !filled)
    return Error{filled.error()};
  state->listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (state->listener < 0) return systemError("cannot make a socket", errno);
  // Bound now, listening once it answers: until then askers find nobody.
  if (::bind(state->listener, reinterpret_cast<sockaddr*>(&address.address),
             sizeof address.address) != 0) {
    const int err = errno;
    ::close(state->listener);
    state->listener = -1;
    return systemError("cannot listen on " + state->socket.string(), err);
  }
  state->stop = ::eventfd(0, EFD_CLOEXEC);
  if (state->stop < 0) return systemError("cannot make an event", errno);
  Rendezvous rendezvous;
  rendezvous.state_ = std::move(state);
  return std::optional<Rendezvous>(std::move(rendezvous));
}

Status Rendezvous::answer(std::function<int(const std::string& request)> answer) {
  if (!state_ || state_->answering.joinable()) return Error{"the rendezvous already answers"};
  State& s = *state_;
  if (::listen(s.listener, 16) != 0)
    return systemError("cannot listen on " + s.socket.string(), errno);
  s.answering = std::thread([&s, answer = std::move(answer)] {
    for (;;) {
      pollfd fds[2] = {{s.listener, POLLIN, 0}, {s.stop, POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (fds[1].revents) return;
      const int peer = ::accept4(s.listener, nullptr, nullptr, SOCK_CLOEXEC);
      if (peer < 0) continue;
      // A peer that sends nothing keeps the others waiting for a moment only.
      std::string request;
      const auto deadline = RendezvousClock::now() + std::chrono::seconds(2);
      if (readLineBefore(peer, request, deadline) == LineRead::Line) {
        const std::string reply = std::to_string(answer(request)) + "\n";
        (void)sendAllBefore(peer, reply, RendezvousClock::now() + std::chrono::seconds(2));
      }
      ::close(peer);
    }
  });
  return {};
}

Result<RendezvousReply> askRendezvous(const RendezvousPlace& place, std::string_view request,
                                      std::chrono::milliseconds budget) {
  const auto deadline = RendezvousClock::now() + budget;
  RendezvousReply reply;
  auto folder = rendezvousFolder(place, false);
  if (!folder) return Error{folder.error()};
  // No folder yet: nobody holds the rendezvous.
  std::error_code ec;
  if (!fs::is_directory(*folder, ec)) return reply;
  SocketAddress address;
  if (auto filled = fillSocketAddress(address, *folder / (rendezvousName(place.key) + ".socket"));
      !filled)
    return Error{filled.error()};
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return systemError("cannot make a socket", errno);
  SocketCloser closer{fd};
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address.address), sizeof address.address) != 0) {
    // No socket, nobody listening on it, or its queue full: nobody takes requests now.
    if (errno == ENOENT || errno == ECONNREFUSED || errno == EAGAIN) return reply;
    return systemError("cannot reach the rendezvous", errno);
  }
  ucred peer{};
  socklen_t size = sizeof peer;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0) reply.holder = peer.pid;
  std::string line(request);
  line += '\n';
  if (!sendAllBefore(fd, line, deadline)) {
    reply.kind = RendezvousReply::Kind::Silent;
    return reply;
  }
  std::string answer;
  switch (readLineBefore(fd, answer, deadline)) {
    case LineRead::TimedOut:
      reply.kind = RendezvousReply::Kind::Silent;
      return reply;
    case LineRead::Closed:
      reply.kind = RendezvousReply::Kind::Dropped;
      return reply;
    case LineRead::Line:
      break;
  }
  char* end = nullptr;
  const long number = std::strtol(answer.c_str(), &end, 10);
  if (answer.empty() || *end != '\0' || number < 0 || number > 999) {
    reply.kind = RendezvousReply::Kind::Dropped;
    return reply;
  }
  reply.kind = RendezvousReply::Kind::Answered;
  reply.answer = static_cast<int>(number);
  return reply;
}

void releaseFreeMemory() {
#if defined(__GLIBC__)
  (void)::malloc_trim(0);
#endif
}

}  // namespace platform
