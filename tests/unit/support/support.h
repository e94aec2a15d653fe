// What the unit tests need beside the platform seam, on every system: temporary folders,
// environment variables, files, started children and loopback sockets. What differs between
// the systems is declared here and implemented in posix.cpp and win32.cpp, as platform/ does
// for the host.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>

namespace testsupport {

// --- implemented per system -------------------------------------------------------------------

// Sets (or, with nullopt, removes) an environment variable of this process.
void setEnvironment(const char* name, const std::optional<std::string>& value);

// The variable that names the home folder: USERPROFILE on Windows, HOME elsewhere.
const char* homeVariable();

// This process's id, as platform::Process::id() gives it for a child.
std::int64_t currentProcessId();

// The permission bits of `file` (0755, 0644, ...), or nullopt where the system has none.
std::optional<unsigned> permissionBits(const std::filesystem::path& file);

// Whether the running process `pid` has the null device as standard input, output and error;
// nullopt where another process cannot see that (Windows: there the child checks its own
// handles, win32/start_hidden_test.cpp).
std::optional<bool> standardStreamsOnNullDevice(std::int64_t pid);

// Watches a child that platform::startHidden started. Made while the child still runs (before
// platform::terminate closes its handle), so that its end can be waited for afterwards.
class ChildWatch {
 public:
  explicit ChildWatch(std::int64_t pid);
  ~ChildWatch();
  ChildWatch(const ChildWatch&) = delete;
  ChildWatch& operator=(const ChildWatch&) = delete;

  // Waits for the child to end and tells whether it was ended by force: killed by SIGKILL on
  // POSIX, or ended with exit code 1 through TerminateProcess on Windows (the programs the
  // tests start never end with 1 by themselves).
  bool endedByForce();

 private:
  std::int64_t pid_;
  void* handle_ = nullptr;  // Windows: a handle of the test's own on the child
};

// Whether the process `pid` runs: false once it has ended, whether or not its end has been
// gathered (a zombie on POSIX, a process whose handle is still held on Windows).
bool isRunning(std::int64_t pid);

// Ends the running process `pid` by force, as platform::terminate does, through a handle or
// signal of the caller's own. False when there is no such running process.
bool endById(std::int64_t pid);

// A TCP socket on the loopback address. Move-only; closed with its object.
class Socket {
 public:
  Socket() = default;
  // Bound to an ephemeral loopback port, listening unless told otherwise; !ok() on failure.
  static Socket loopback(bool listening = true);
  Socket(Socket&& other) noexcept
      : handle_(std::exchange(other.handle_, kNone)), port_(other.port_) {}
  Socket& operator=(Socket&& other) noexcept {
    if (this != &other) {
      close();
      handle_ = std::exchange(other.handle_, kNone);
      port_ = other.port_;
    }
    return *this;
  }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  ~Socket() { close(); }

  bool ok() const { return handle_ != kNone; }
  int port() const { return port_; }
  // A connection that arrived within `wait`; !ok() when none did.
  Socket accept(std::chrono::milliseconds wait);
  // Appends what arrives within `wait` to `into` (possibly nothing). False once the peer has
  // closed or the socket failed.
  bool receive(std::string& into, std::chrono::milliseconds wait);
  void send(std::string_view bytes);
  void close();

 private:
  static constexpr std::intptr_t kNone = -1;
  std::intptr_t handle_ = kNone;
  int port_ = 0;
};

// --- the same everywhere ----------------------------------------------------------------------

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempFolder {
 public:
  TempFolder() {
    std::random_device rd;
    path_ = std::filesystem::temp_directory_path() /
            ("morvex-test-" + std::to_string(rd()) + std::to_string(rd()));
    std::filesystem::create_directories(path_);
  }
  ~TempFolder() {
    std::error_code ec;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path_, ec);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Sets an environment variable for the life of the object, then puts the old value back.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    setEnvironment(name_, value);
  }
  ~ScopedEnv() { setEnvironment(name_, old_); }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

inline std::string readFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void writeFile(const std::filesystem::path& p, const std::string& bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// A program that runs until it is ended: the fake agent (it waits a minute), named by
// MORVEX_TEST_FAKE_AGENT, which the test registration sets.
inline std::filesystem::path sleeperProgram() {
  const char* fake = std::getenv("MORVEX_TEST_FAKE_AGENT");
  return fake ? std::filesystem::path(fake) : std::filesystem::path();
}

}  // namespace testsupport
