// The operating system seam. Everything that differs between Windows and POSIX lives behind
// these functions: posix.cpp and win32.cpp implement them. Paths are std::filesystem::path;
// texts crossing this interface are UTF-8.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace platform {

// The full path of the running program file.
Result<std::filesystem::path> ownProgramPath();

// The user's home folder: USERPROFILE on Windows, HOME elsewhere. Empty or unset is an error.
Result<std::filesystem::path> homeFolder();

// The roaming application-data folder: APPDATA on Windows, XDG_CONFIG_HOME or ~/.config
// elsewhere.
Result<std::filesystem::path> appDataFolder();

// The value of an environment variable, or nullopt when it is not set.
std::optional<std::string> environmentVariable(const char* name);

// Creates a folder with every missing parent. Succeeds when it already exists; fails when
// something that is not a folder stands on the path. New folders get `mode` where the system
// has permission bits.
Status createFolders(const std::filesystem::path& folder, unsigned mode = 0755);

// Writes a whole file in place: opened for writing, created if missing (with `mode` where the
// system has permission bits), truncated if present, all bytes written, closed. An existing
// file keeps its attributes.
Status writeWholeFile(const std::filesystem::path& file, std::string_view bytes,
                      unsigned mode = 0644);

// The executable suffix of the platform: ".exe" on Windows, empty elsewhere.
std::string_view executableSuffix();

// How a waitForEnd came back.
enum class WaitEnd {
  Ended,     // the process has ended, by itself or by force, and its end is gathered
  CalledOff  // stopWaiting called the wait off first; the process is left as it is
};

// A process started by startHidden. Move-only; dropping it neither waits for nor ends the
// process.
//
// One thread may wait for the process's end (waitForEnd) while others end it (terminate) or
// call that wait off (stopWaiting): the three are safe together on one Process, which must not
// be moved or dropped meanwhile. terminate never reaches another process that took over the id
// of one that ended: on POSIX the end is gathered (the child reaped, its id given back to the
// system) under the same lock under which terminate sends its signal, and only while the end
// has not been gathered; on Windows the Process's handle keeps the id until it is dropped.
class Process {
 public:
  Process();
  Process(Process&& other) noexcept;
  Process& operator=(Process&& other) noexcept;
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;
  ~Process();

  // From startHidden until terminate.
  bool valid() const;
  // The system's process id, for diagnostics and tests.
  std::int64_t id() const;

 private:
  struct State;
  friend Result<Process> startHidden(const std::filesystem::path&, const std::vector<std::string>&);
  friend void terminate(Process&);
  friend Result<WaitEnd> waitForEnd(Process&);
  friend void stopWaiting(Process&);
  std::unique_ptr<State> state_;
};

// Starts `program` with `args` (after its own path), its window hidden, its standard streams on
// the null device, inheriting environment and current folder. Does not wait for it. On POSIX
// the program runs in a session of its own, so the terminal's interrupt key does not reach it;
// on Windows, for the same reason, apart from the host's console (and it inherits no handle but
// the null device's).
Result<Process> startHidden(const std::filesystem::path& program,
                            const std::vector<std::string>& args);

// Ends the process by force at once (exit code 1 where the system lets the caller choose),
// without waiting for it to be gone; the Process is no longer valid. A process whose end has
// already been gathered is left alone. Failures are ignored.
void terminate(Process& process);

// Blocks until the process has ended or stopWaiting calls the wait off. An error when the
// system gives no way to wait for it; a Process that is not from startHidden is one.
Result<WaitEnd> waitForEnd(Process& process);

// Calls off a waitForEnd of the process, running now or to come.
void stopWaiting(Process& process);

// Calls `onRequest` on a thread of its own each time the user or the system asks the program
// to end (SIGINT, SIGTERM, and SIGHUP when the terminal goes; the console's close, Ctrl+C and
// Ctrl+Break on Windows). Install once.
Status onTerminationRequest(std::function<void()> onRequest);

// Gives the heap's free memory back to the system, where the C library keeps it otherwise:
// glibc keeps the pages of blocks freed below the top of its heap until that top comes free.
// Nothing elsewhere (the Windows heap gives large freed blocks back by itself).
void releaseFreeMemory();

// --- The rendezvous of a program's starts
// --------------------------------------------------------- The first start to claim a rendezvous
// holds it until its process ends, however it ends (the system lets it go then: nothing is left
// that would stand in the next start's way), and answers the requests of the starts after it, which
// ask. A rendezvous is named by a key (any text: the folder that the starts would share) and
// belongs to the user's session: on POSIX a lock file (flock) and a Unix-domain socket in
// $XDG_RUNTIME_DIR, or in a private folder named by the caller where that is not set; on Windows a
// mutex in the session's namespace and a message-only window that takes the requests as WM_COPYDATA
// (the key's case does not count there, as in the system's paths).
struct RendezvousPlace {
  std::string key;
  // Where the rendezvous lives on POSIX when $XDG_RUNTIME_DIR is not set: made, private to the
  // user (0700), when it is missing.
  std::filesystem::path privateFolder;
};

// The holder's side. Move-only; dropping it stops answering and lets the rendezvous go.
class Rendezvous {
 public:
  Rendezvous();
  Rendezvous(Rendezvous&& other) noexcept;
  Rendezvous& operator=(Rendezvous&& other) noexcept;
  Rendezvous(const Rendezvous&) = delete;
  Rendezvous& operator=(const Rendezvous&) = delete;
  ~Rendezvous();

  // Answers every request from now on with what `answer` gives for it (0 to 999), on a thread of
  // the rendezvous's own, one request after the other; `answer` may take its time, the asker
  // waits as long as its budget allows. Once.
  Status answer(std::function<int(const std::string& request)> answer);

 private:
  struct State;
  friend Result<std::optional<Rendezvous>> claimRendezvous(const RendezvousPlace&);
  std::unique_ptr<State> state_;
};

// Claims the rendezvous: the Rendezvous when this process holds it now, nullopt when another
// process does; an error when the system gives none here (its folder cannot be made, ...).
Result<std::optional<Rendezvous>> claimRendezvous(const RendezvousPlace& place);

// What asking the holder of a rendezvous gave.
struct RendezvousReply {
  enum class Kind {
    Answered,  // the holder answered: `answer`
    Absent,    // nobody takes requests: none holds it, or its holder does not answer yet
    Dropped,   // the holder took the request and went without an answer (it was ending)
    Silent,    // the holder took the request and gave no answer within the budget
  };
  Kind kind = Kind::Absent;
  int answer = 0;
  // The holder's process id, where the system tells it (0 where not).
  std::int64_t holder = 0;
};

// Hands `request` (one line of text, no line end) to the holder of the rendezvous and waits at
// most `budget` for its answer. On Windows the holder may then take the foreground (it is
// allowed to, as this process could). An error only where the system gives no way to ask.
Result<RendezvousReply> askRendezvous(const RendezvousPlace& place, std::string_view request,
                                      std::chrono::milliseconds budget);

// One exchange over TCP with `address` (a numeric IPv4 address such as "127.0.0.1") and
// `port`, made directly, never through a proxy: connects, sends `request`, and reads the answer
// up to its first line end. Connecting, sending and reading together wait at most `budget`.
// Gives the answer's first line without its line end (or, from a peer that closes first or
// sends 1024 bytes without one, what it sent); an error when connecting, sending or reading
// fails or the budget runs out.
Result<std::string> sendAndReadFirstLine(const std::string& address, int port,
                                         std::string_view request,
                                         std::chrono::milliseconds budget);

}  // namespace platform
