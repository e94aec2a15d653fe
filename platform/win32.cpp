// Win32 implementation of the platform seam. Texts cross the interface as UTF-8 and the
// Windows API as UTF-16; paths are std::filesystem::path, whose native form here is UTF-16.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <winsock2.h>  // before windows.h, which would bring the old winsock.h
#include <ws2tcpip.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/platform.h"
#include "platform/rendezvous_name.h"
#include "platform/win32_text.h"

namespace platform {

namespace fs = std::filesystem;

namespace {

std::string display(const fs::path& p) { return toUtf8(p.native()); }

// The system's message for `code`, in UTF-8, without the trailing line end.
Error systemError(const std::string& what, DWORD code) {
  wchar_t* text = nullptr;
  const DWORD n = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::wstring message = n ? std::wstring(text, n) : L"error " + std::to_wstring(code);
  if (text) ::LocalFree(text);
  while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' ||
                              message.back() == L' ' || message.back() == L'.'))
    message.pop_back();
  return Error{what + ": " + toUtf8(message)};
}

std::optional<std::wstring> wideVariable(const wchar_t* name) {
  ::SetLastError(ERROR_SUCCESS);
  DWORD size = ::GetEnvironmentVariableW(name, nullptr, 0);
  if (size == 0) {
    if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
    return std::wstring();
  }
  for (;;) {
    std::wstring value(size, L'\0');
    const DWORD n = ::GetEnvironmentVariableW(name, value.data(), size);
    if (n == 0 && ::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
    if (n < size) {
      value.resize(n);
      return value;
    }
    size = n;  // it grew meanwhile; n holds the size needed now
  }
}

// The folder named by an environment variable; empty or unset is an error.
Result<fs::path> folderFromVariable(const wchar_t* name, const char* what) {
  auto value = wideVariable(name);
  if (!value || value->empty())
    return Error{std::string("no ") + what + ": " + toUtf8(name) + " is not set"};
  return fs::path(*value);
}

DWORD attributesOf(const fs::path& p) { return ::GetFileAttributesW(p.c_str()); }

bool isFolder(DWORD attributes) {
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// One argument quoted so that CommandLineToArgvW and the C runtime give it back unchanged:
// backslashes are literal except in runs that end at a quote (or at the closing quote), where
// each one is doubled; quotes get a backslash.
void appendQuoted(std::wstring& line, const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    line += arg;
    return;
  }
  line += L'"';
  size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    if (c == L'"') {
      line.append(backslashes * 2 + 1, L'\\');
    } else {
      line.append(backslashes, L'\\');
    }
    backslashes = 0;
    line += c;
  }
  line.append(backslashes * 2, L'\\');
  line += L'"';
}

std::wstring quoteCommandLine(const std::vector<std::wstring>& args) {
  std::wstring line;
  for (const auto& arg : args) {
    if (!line.empty()) line += L' ';
    appendQuoted(line, arg);
  }
  return line;
}

struct HandleCloser {
  void operator()(void* h) const {
    if (h && h != INVALID_HANDLE_VALUE) ::CloseHandle(h);
  }
};
using UniqueHandle = std::unique_ptr<void, HandleCloser>;

struct AttributeListDeleter {
  void operator()(LPPROC_THREAD_ATTRIBUTE_LIST list) const {
    ::DeleteProcThreadAttributeList(list);
    ::HeapFree(::GetProcessHeap(), 0, list);
  }
};
using AttributeList = std::unique_ptr<_PROC_THREAD_ATTRIBUTE_LIST, AttributeListDeleter>;

// An attribute list that lets the child inherit `handle` and no other handle of ours, even
// when another thread makes an inheritable handle at the same moment.
AttributeList inheritOnly(HANDLE* handle) {
  SIZE_T size = 0;
  ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
  auto* raw = static_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(::HeapAlloc(::GetProcessHeap(), 0, size));
  if (!raw) return nullptr;
  if (!::InitializeProcThreadAttributeList(raw, 1, 0, &size)) {
    ::HeapFree(::GetProcessHeap(), 0, raw);
    return nullptr;
  }
  AttributeList list(raw);
  if (!::UpdateProcThreadAttribute(raw, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handle,
                                   sizeof(HANDLE), nullptr, nullptr))
    return nullptr;
  return list;
}

}  // namespace

Result<fs::path> ownProgramPath() {
  // Paths may be longer than MAX_PATH; the buffer grows until the whole path fits.
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return systemError("cannot read own program path", ::GetLastError());
    if (n < buffer.size()) {
      buffer.resize(n);
      return fs::path(buffer);
    }
    if (buffer.size() >= 32768 * 2)
      return Error{"cannot read own program path: longer than the system allows"};
    buffer.resize(buffer.size() * 2);
  }
}

std::optional<std::string> environmentVariable(const char* name) {
  auto value = wideVariable(toWide(name).c_str());
  if (!value) return std::nullopt;
  return toUtf8(*value);
}

Result<fs::path> homeFolder() { return folderFromVariable(L"USERPROFILE", "home folder"); }

Result<fs::path> appDataFolder() {
  return folderFromVariable(L"APPDATA", "application-data folder");
}

Status createFolders(const fs::path& folder, unsigned /*mode: no permission bits here*/) {
  // Walks down from the root, creating what is missing. A step that exists must be a folder.
  fs::path sofar;
  for (const auto& part : folder.lexically_normal()) {
    sofar /= part;
    if (part.empty() || sofar == sofar.root_name() || sofar == sofar.root_path()) continue;
    if (::CreateDirectoryW(sofar.c_str(), nullptr)) continue;
    const DWORD err = ::GetLastError();
    const DWORD attributes = attributesOf(sofar);
    if (isFolder(attributes)) continue;
    if (err == ERROR_ALREADY_EXISTS || attributes != INVALID_FILE_ATTRIBUTES)
      return Error{"cannot create folder " + display(sofar) + ": not a folder"};
    return systemError("cannot create folder " + display(sofar), err);
  }
  return {};
}

Status writeWholeFile(const fs::path& file, std::string_view bytes, unsigned /*mode*/) {
  // Windows refuses to open a read-only file for writing. The refusal is made here as well, so
  // that a read-only file stays as it is whatever the file system checks (Wine running as root,
  // for one, lets such a file be opened).
  const DWORD attributes = attributesOf(file);
  if (attributes != INVALID_FILE_ATTRIBUTES && !isFolder(attributes) &&
      (attributes & FILE_ATTRIBUTE_READONLY))
    return Error{"cannot open " + display(file) + ": the file is read-only"};
  // OPEN_ALWAYS and then truncating keeps an existing file's attributes (CREATE_ALWAYS would
  // replace them, and refuses hidden files); a new file is an ordinary writable one.
  UniqueHandle h(::CreateFileW(file.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                               nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (h.get() == INVALID_HANDLE_VALUE)
    return systemError("cannot open " + display(file), ::GetLastError());
  if (!::SetEndOfFile(h.get()))
    return systemError("cannot truncate " + display(file), ::GetLastError());
  const char* p = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(left, 1u << 30));
    DWORD written = 0;
    if (!::WriteFile(h.get(), p, chunk, &written, nullptr))
      return systemError("cannot write " + display(file), ::GetLastError());
    p += written;
    left -= written;
  }
  if (!::CloseHandle(h.release()))
    return systemError("cannot close " + display(file), ::GetLastError());
  return {};
}

std::string_view executableSuffix() { return ".exe"; }

// What a Process shares between the thread that waits for its end and those that end it. The
// process handle stays open until the Process is dropped, so a wait on it never meets a closed
// handle and the process's id is not given to another process meanwhile.
struct Process::State {
  std::mutex lock;
  HANDLE process = nullptr;
  DWORD pid = 0;
  bool terminated = false;
  bool stopAsked = false;
  // Made by the first waitForEnd: set when the wait is called off.
  HANDLE stop = nullptr;

  ~State() {
    if (process) ::CloseHandle(process);
    if (stop) ::CloseHandle(stop);
  }
};

Process::Process() = default;

Process::Process(Process&& other) noexcept = default;

Process& Process::operator=(Process&& other) noexcept = default;

// Closing the handle leaves the process running.
Process::~Process() = default;

bool Process::valid() const {
  if (!state_) return false;
  std::lock_guard guard(state_->lock);
  return !state_->terminated;
}

std::int64_t Process::id() const { return state_ ? state_->pid : 0; }

Result<Process> startHidden(const fs::path& program, const std::vector<std::string>& args) {
  std::vector<std::wstring> words{program.native()};
  for (const auto& a : args) words.push_back(toWide(a));
  std::wstring commandLine = quoteCommandLine(words);

  // The null device for all three standard streams. The handle must be inheritable to reach
  // the child, and the attribute list keeps every other inheritable handle of the host out.
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  UniqueHandle nul(::CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable, OPEN_EXISTING, 0,
                                 nullptr));
  if (nul.get() == INVALID_HANDLE_VALUE)
    return systemError("cannot open the null device", ::GetLastError());
  HANDLE inherited = nul.get();
  AttributeList attributes = inheritOnly(&inherited);
  if (!attributes)
    return systemError("cannot prepare the start of " + display(program), ::GetLastError());

  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESHOWWINDOW | STARTF_USESTDHANDLES;
  startup.StartupInfo.wShowWindow = SW_HIDE;
  startup.StartupInfo.hStdInput = inherited;
  startup.StartupInfo.hStdOutput = inherited;
  startup.StartupInfo.hStdError = inherited;
  startup.lpAttributeList = attributes.get();

  // CREATE_NO_WINDOW: a console program runs without a console window and apart from the
  // host's console, so the console's Ctrl+C and close do not reach it (as a session of its own
  // does on POSIX). EXTENDED_STARTUPINFO_PRESENT only says that the attribute list is there.
  PROCESS_INFORMATION info{};
  if (!::CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                        CREATE_NO_WINDOW | EXTENDED_STARTUPINFO_PRESENT, nullptr, nullptr,
                        &startup.StartupInfo, &info))
    return systemError("cannot start " + display(program), ::GetLastError());
  ::CloseHandle(info.hThread);
  Process p;
  p.state_ = std::make_unique<Process::State>();
  p.state_->process = info.hProcess;
  p.state_->pid = info.dwProcessId;
  return p;
}

void terminate(Process& process) {
  if (!process.state_) return;
  Process::State& s = *process.state_;
  std::lock_guard guard(s.lock);
  if (s.terminated) return;
  s.terminated = true;
  ::TerminateProcess(s.process, 1);
}

Result<WaitEnd> waitForEnd(Process& process) {
  if (!process.state_) return Error{"no process to wait for"};
  Process::State& s = *process.state_;
  HANDLE handles[2] = {s.process, nullptr};
  {
    std::lock_guard guard(s.lock);
    if (s.stopAsked) return WaitEnd::CalledOff;
    if (!s.stop) {
      s.stop = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
      if (!s.stop) return systemError("cannot wait for a process", ::GetLastError());
    }
    handles[1] = s.stop;
  }
  // The process first: when both are signalled, the end counts.
  switch (::WaitForMultipleObjects(2, handles, FALSE, INFINITE)) {
    case WAIT_OBJECT_0:
      return WaitEnd::Ended;
    case WAIT_OBJECT_0 + 1:
      return WaitEnd::CalledOff;
    default:
      return systemError("cannot wait for a process", ::GetLastError());
  }
}

void stopWaiting(Process& process) {
  if (!process.state_) return;
  Process::State& s = *process.state_;
  std::lock_guard guard(s.lock);
  s.stopAsked = true;
  if (s.stop) ::SetEvent(s.stop);
}

namespace {

std::function<void()>* terminationCallback = nullptr;

BOOL WINAPI onConsoleEvent(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      // The system runs this on a thread of its own; the callback runs there.
      (*terminationCallback)();
      return TRUE;
    case CTRL_CLOSE_EVENT:
      // The system ends the process as soon as this returns (and after a few seconds in any
      // case). The callback asks the host to quit; waiting here until the main thread ends the
      // process gives that quit its time.
      (*terminationCallback)();
      ::Sleep(INFINITE);
      return TRUE;
    default:
      return FALSE;
  }
}

}  // namespace

Status onTerminationRequest(std::function<void()> onRequest) {
  static std::once_flag once;
  bool first = false;
  std::call_once(once, [&] { first = true; });
  if (!first) return Error{"termination handler already installed"};
  terminationCallback = new std::function<void()>(std::move(onRequest));
  if (!::SetConsoleCtrlHandler(onConsoleEvent, TRUE))
    return systemError("cannot install the console handler", ::GetLastError());
  return {};
}

namespace {

using Clock = std::chrono::steady_clock;

// Winsock is started for the life of one exchange.
struct WinsockSession {
  bool ok = false;
  WinsockSession() {
    WSADATA data;
    ok = ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }
  ~WinsockSession() {
    if (ok) ::WSACleanup();
  }
};

struct SocketCloser {
  SOCKET s;
  ~SocketCloser() { ::closesocket(s); }
};

// Waits until `s` is ready to write (writable = true) or to read, or the deadline passes. A
// failed connection shows in the exception set.
bool waitReady(SOCKET s, bool writable, Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now());
  if (left.count() <= 0) return false;
  fd_set ready, failed;
  FD_ZERO(&ready);
  FD_ZERO(&failed);
  FD_SET(s, &ready);
  FD_SET(s, &failed);
  timeval tv{static_cast<long>(left.count() / 1000000), static_cast<long>(left.count() % 1000000)};
  const int n = ::select(0, writable ? nullptr : &ready, writable ? &ready : nullptr, &failed, &tv);
  return n > 0 && FD_ISSET(s, &ready) && !FD_ISSET(s, &failed);
}

}  // namespace

Result<std::string> sendAndReadFirstLine(const std::string& address, int port,
                                         std::string_view request,
                                         std::chrono::milliseconds budget) {
  const auto deadline = Clock::now() + budget;
  WinsockSession winsock;
  if (!winsock.ok) return systemError("cannot start Winsock", ::WSAGetLastError());

  sockaddr_in peer{};
  peer.sin_family = AF_INET;
  peer.sin_port = htons(static_cast<u_short>(port));
  if (::inet_pton(AF_INET, address.c_str(), &peer.sin_addr) != 1)
    return Error{"not an IPv4 address: " + address};

  // Non-blocking throughout, so that every wait is a select bounded by the one deadline.
  const SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) return systemError("cannot make a socket", ::WSAGetLastError());
  SocketCloser closer{s};
  u_long nonBlocking = 1;
  ::ioctlsocket(s, FIONBIO, &nonBlocking);
  if (::connect(s, reinterpret_cast<sockaddr*>(&peer), sizeof peer) != 0) {
    const int err = ::WSAGetLastError();
    if (err != WSAEWOULDBLOCK) return systemError("cannot connect", err);
    if (!waitReady(s, true, deadline)) return Error{"cannot connect: refused or no answer in time"};
  }

  size_t sent = 0;
  while (sent < request.size()) {
    const int n = ::send(s, request.data() + sent, static_cast<int>(request.size() - sent), 0);
    if (n > 0) {
      sent += static_cast<size_t>(n);
      continue;
    }
    const int err = ::WSAGetLastError();
    if (err != WSAEWOULDBLOCK) return systemError("cannot send", err);
    if (!waitReady(s, true, deadline)) return Error{"cannot send: no room in time"};
  }

  std::string answer;
  while (answer.find("\r\n") == std::string::npos && answer.size() < 1024) {
    if (!waitReady(s, false, deadline)) return Error{"no answer in time"};
    char buffer[512];
    const int n = ::recv(s, buffer, sizeof buffer, 0);
    if (n > 0) {
      answer.append(buffer, static_cast<size_t>(n));
      continue;
    }
    if (n == 0) break;  // the peer closed
    const int err = ::WSAGetLastError();
    if (err != WSAEWOULDBLOCK) return systemError("cannot read the answer", err);
  }
  return answer.substr(0, answer.find("\r\n"));
}

namespace {

constexpr wchar_t kRendezvousClass[] = L"morvex.rendezvous";
// What marks a WM_COPYDATA as a rendezvous's request.
constexpr ULONG_PTR kRendezvousRequest = 0x6d727678;  // "mrvx"

// The rendezvous's name for `key`, whose case does not count (as in the system's paths).
std::wstring rendezvousNameOf(const std::string& key) {
  std::wstring wide = toWide(key);
  if (!wide.empty()) ::CharLowerBuffW(wide.data(), static_cast<DWORD>(wide.size()));
  return toWide(rendezvousName(toUtf8(wide)));
}

}  // namespace

struct Rendezvous::State {
  HANDLE mutex = nullptr;
  std::wstring name;
  std::function<int(const std::string&)> answer;
  std::thread answering;
  DWORD answeringThread = 0;
  HWND window = nullptr;

  ~State() {
    if (answering.joinable()) {
      ::PostThreadMessageW(answeringThread, WM_QUIT, 0, 0);
      answering.join();
    }
    // Last: the next start may take over only once this one's window is gone.
    if (mutex) {
      ::ReleaseMutex(mutex);
      ::CloseHandle(mutex);
    }
  }

  static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
      auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
      ::SetWindowLongPtrW(window, GWLP_USERDATA,
                          reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    } else if (message == WM_COPYDATA) {
      auto* state = reinterpret_cast<State*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
      const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
      if (!state || !data || data->dwData != kRendezvousRequest || data->cbData > 4096) return 0;
      const std::string request(static_cast<const char*>(data->lpData), data->cbData);
      // 0 is what a failed send gives: answers travel one up.
      return state->answer(request) + 1;
    }
    return ::DefWindowProcW(window, message, wParam, lParam);
  }
};

Rendezvous::Rendezvous() = default;
Rendezvous::Rendezvous(Rendezvous&& other) noexcept = default;
Rendezvous& Rendezvous::operator=(Rendezvous&& other) noexcept = default;
Rendezvous::~Rendezvous() = default;

Result<std::optional<Rendezvous>> claimRendezvous(const RendezvousPlace& place) {
  auto state = std::make_unique<Rendezvous::State>();
  state->name = rendezvousNameOf(place.key);
  // In the session's own namespace; owned by this thread (the program's main thread), and let go
  // by the system when the process ends.
  state->mutex = ::CreateMutexW(nullptr, FALSE, (L"Local\\" + state->name).c_str());
  if (!state->mutex) return systemError("cannot make the rendezvous", ::GetLastError());
  switch (::WaitForSingleObject(state->mutex, 0)) {
    case WAIT_OBJECT_0:
    case WAIT_ABANDONED:  // its holder ended without letting it go
      break;
    case WAIT_TIMEOUT:
      return std::optional<Rendezvous>();
    default:
      return systemError("cannot take the rendezvous", ::GetLastError());
  }
  Rendezvous rendezvous;
  rendezvous.state_ = std::move(state);
  return std::optional<Rendezvous>(std::move(rendezvous));
}

Status Rendezvous::answer(std::function<int(const std::string& request)> answer) {
  if (!state_ || state_->answering.joinable()) return Error{"the rendezvous already answers"};
  State& s = *state_;
  s.answer = std::move(answer);
  std::promise<DWORD> made;
  auto madeResult = made.get_future();
  s.answering = std::thread([&s, &made] {
    s.answeringThread = ::GetCurrentThreadId();
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = Rendezvous::State::procedure;
    windowClass.hInstance = ::GetModuleHandleW(nullptr);
    windowClass.lpszClassName = kRendezvousClass;
    ::RegisterClassExW(&windowClass);
    s.window = ::CreateWindowExW(0, kRendezvousClass, s.name.c_str(), 0, 0, 0, 0, 0, HWND_MESSAGE,
                                 nullptr, windowClass.hInstance, &s);
    made.set_value(s.window ? ERROR_SUCCESS : ::GetLastError());
    if (!s.window) return;
    MSG message;
    while (::GetMessageW(&message, nullptr, 0, 0) > 0) ::DispatchMessageW(&message);
    ::DestroyWindow(s.window);
    s.window = nullptr;
  });
  if (const DWORD failed = madeResult.get(); failed != ERROR_SUCCESS) {
    s.answering.join();
    return systemError("cannot make the rendezvous's window", failed);
  }
  return {};
}

Result<RendezvousReply> askRendezvous(const RendezvousPlace& place, std::string_view request,
                                      std::chrono::milliseconds budget) {
  RendezvousReply reply;
  const std::wstring name = rendezvousNameOf(place.key);
  HWND window = ::FindWindowExW(HWND_MESSAGE, nullptr, kRendezvousClass, name.c_str());
  if (!window) return reply;
  DWORD holder = 0;
  ::GetWindowThreadProcessId(window, &holder);
  reply.holder = holder;
  // The holder brings its window forward: it may take the foreground, as this start could.
  if (holder) ::AllowSetForegroundWindow(holder);
  COPYDATASTRUCT data{};
  data.dwData = kRendezvousRequest;
  data.cbData = static_cast<DWORD>(request.size());
  data.lpData = const_cast<char*>(request.data());
  DWORD_PTR result = 0;
  ::SetLastError(ERROR_SUCCESS);
  const UINT timeout = static_cast<UINT>(std::max<long long>(1, budget.count()));
  if (!::SendMessageTimeoutW(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data),
                             SMTO_NORMAL | SMTO_ERRORONEXIT, timeout, &result)) {
    const DWORD error = ::GetLastError();
    reply.kind = error == ERROR_TIMEOUT || error == ERROR_SUCCESS ? RendezvousReply::Kind::Silent
                                                                  : RendezvousReply::Kind::Dropped;
    return reply;
  }
  if (result == 0 || result > 1000) {
    reply.kind = RendezvousReply::Kind::Dropped;
    return reply;
  }
  reply.kind = RendezvousReply::Kind::Answered;
  reply.answer = static_cast<int>(result - 1);
  return reply;
}

// The Windows heap gives the pages of large freed blocks back by itself.
void releaseFreeMemory() {}

}  // namespace platform
