// POSIX implementation of the platform seam.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "platform/platform.h"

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
  int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC,
                  static_cast<mode_t>(mode));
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

Process::Process(Process&& other) noexcept : pid_(other.pid_) { other.pid_ = -1; }

Process& Process::operator=(Process&& other) noexcept {
  if (this != &other) {
    pid_ = other.pid_;
    other.pid_ = -1;
  }
  return *this;
}

Process::~Process() = default;

bool Process::valid() const { return pid_ > 0; }

std::int64_t Process::id() const { return pid_; }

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
  p.pid_ = pid;
  return p;
}

void terminate(Process& process) {
  if (!process.valid()) return;
  ::kill(static_cast<pid_t>(process.pid_), SIGKILL);
  process.pid_ = -1;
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

}  // namespace platform
