// Drives the Windows installer under Wine, as people install, upgrade and remove the host:
//   installer_check WORK SCENARIO INSTALLERS STANDIN VERSION PREVIOUS
// INSTALLERS holds the installers that make_installers.cmake made of this build: current\ (of
// VERSION) and previous\ (of PREVIOUS, its programs a few bytes different), each with CPack's
// staging folder, the payload the installed files are compared with. STANDIN is the stand-in
// WebView2 runtime, for the host the tests start from the install folder. Beside this program:
// the stand-in bootstrapper, the runtime lookup (runtime_lookup.exe) and the browser recorder.
// Scenarios (each one test; README.md says what each proves):
//   install  the runtime lookup; per-user installs with the runtime fetched, refused, failing
//            and present; the host without a runtime (its message box and the download page);
//            an interactive install that cannot fetch the runtime; a per-machine install
//   running  an upgrade, a reinstall and a removal with the host and its agent running, and a
//            removal after the window's close button (the agent left running)
// clang-format off
#include <winsock2.h>  // before windows.h
#include "check.h"  // windows.h, which the headers below need before them
#include <shlobj.h>
#include <tlhelp32.h>
// clang-format on

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "browser_recorder.h"

namespace {

namespace fs = std::filesystem;

const std::wstring kName = L"\u58a8\u82ae\u5e2e\u529e";  // 墨芮帮办
constexpr wchar_t kUninstallKey[] =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\morvex";
constexpr wchar_t kRuntimeKey[] =
    L"SOFTWARE\\Microsoft\\EdgeUpdate\\Clients\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
constexpr char kDownloadPage[] = "https://developer.microsoft.com/zh-cn/microsoft-edge/webview2/";
constexpr char kServer[] = "http://127.0.0.1:9";
constexpr DWORD kStatusNoRuntime = 3;
// What installer-helper ends a process with; the host ends its agent with 1.
constexpr DWORD kEndedByInstaller = 2;
constexpr DWORD kEndedByHost = 1;

struct Setup {
  std::wstring work, scenario, installers, standin, version, previous, bin;
  std::wstring installer(bool current) const {
    return installers +
           (current ? L"\\current\\morvex-" + version : L"\\previous\\morvex-" + previous) +
           L"-win64.exe";
  }
  // CPack's staging folder: what the installer carries, file for file.
  std::wstring payload(bool current) const {
    const std::wstring& v = current ? version : previous;
    return installers + (current ? L"\\current" : L"\\previous") +
           L"\\_CPack_Packages\\win64\\NSIS\\morvex-" + v + L"-win64";
  }
};

std::wstring knownFolder(REFKNOWNFOLDERID id) {
  PWSTR path = nullptr;
  std::wstring out;
  if (SUCCEEDED(::SHGetKnownFolderPath(id, 0, nullptr, &path)) && path) out = path;
  ::CoTaskMemFree(path);
  return out;
}

// The two places an install goes.
struct Context {
  bool machine;
  HKEY root() const { return machine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER; }
  std::wstring folder() const {
    return machine ? knownFolder(FOLDERID_ProgramFiles) + L"\\morvex"
                   : knownFolder(FOLDERID_LocalAppData) + L"\\Programs\\morvex";
  }
  std::wstring programs() const {
    return knownFolder(machine ? FOLDERID_CommonPrograms : FOLDERID_Programs);
  }
  std::wstring shortcut() const { return programs() + L"\\" + kName + L".lnk"; }
  const char* name() const { return machine ? "per machine" : "per user"; }
};
const Context kUser{false};
const Context kMachine{true};

// --- the registry ---------------------------------------------------------------------------

struct Value {
  DWORD type = REG_NONE;
  std::wstring text;
  DWORD number = 0;
};

std::optional<Value> readValue(HKEY root, const wchar_t* key, const wchar_t* name,
                               REGSAM view = KEY_WOW64_64KEY) {
  HKEY opened = nullptr;
  if (::RegOpenKeyExW(root, key, 0, KEY_QUERY_VALUE | view, &opened) != ERROR_SUCCESS)
    return std::nullopt;
  BYTE data[4096] = {};
  DWORD size = sizeof data - sizeof(wchar_t);
  Value value;
  const LONG read = ::RegQueryValueExW(opened, name, nullptr, &value.type, data, &size);
  ::RegCloseKey(opened);
  if (read != ERROR_SUCCESS) return std::nullopt;
  if (value.type == REG_DWORD && size == sizeof(DWORD))
    value.number = *reinterpret_cast<DWORD*>(data);
  if (value.type == REG_SZ || value.type == REG_EXPAND_SZ)
    value.text = reinterpret_cast<wchar_t*>(data);
  return value;
}

bool keyExists(HKEY root, const wchar_t* key, REGSAM view = KEY_WOW64_64KEY) {
  HKEY opened = nullptr;
  if (::RegOpenKeyExW(root, key, 0, KEY_READ | view, &opened) != ERROR_SUCCESS) return false;
  ::RegCloseKey(opened);
  return true;
}

void deleteKey(HKEY root, const wchar_t* key, REGSAM view = KEY_WOW64_64KEY) {
  ::RegDeleteTreeW(root, key);
  ::RegDeleteKeyExW(root, key, view, 0);
}

// The runtime's version where the installer looks for it: HKLM (both views) and HKCU.
struct RuntimePlace {
  HKEY root;
  REGSAM view;
  const char* name;
};
const RuntimePlace kRuntimePlaces[] = {{HKEY_LOCAL_MACHINE, KEY_WOW64_64KEY, "HKLM"},
                                       {HKEY_LOCAL_MACHINE, KEY_WOW64_32KEY, "HKLM 32-bit"},
                                       {HKEY_CURRENT_USER, KEY_WOW64_64KEY, "HKCU"}};

// Sets `pv` at `place`: nullopt leaves the key without the value.
void setRuntime(const RuntimePlace& place, const std::optional<std::wstring>& pv) {
  HKEY key = nullptr;
  if (::RegCreateKeyExW(place.root, kRuntimeKey, 0, nullptr, 0, KEY_SET_VALUE | place.view, nullptr,
                        &key, nullptr) != ERROR_SUCCESS)
    return;
  if (pv)
    ::RegSetValueExW(key, L"pv", 0, REG_SZ, reinterpret_cast<const BYTE*>(pv->c_str()),
                     static_cast<DWORD>((pv->size() + 1) * sizeof(wchar_t)));
  ::RegCloseKey(key);
}

void removeRuntime() {
  for (const auto& place : kRuntimePlaces) {
    HKEY key = nullptr;
    if (::RegOpenKeyExW(place.root, kRuntimeKey, 0, KEY_WRITE | place.view, &key) ==
        ERROR_SUCCESS) {
      ::RegCloseKey(key);
      ::RegDeleteKeyExW(place.root, kRuntimeKey, place.view, 0);
    }
  }
}

std::wstring runtimeVersion() {
  for (const auto& place : kRuntimePlaces)
    if (auto pv = readValue(place.root, kRuntimeKey, L"pv", place.view); pv && !pv->text.empty())
      return pv->text;
  return L"";
}

// --- processes -----------------------------------------------------------------------------

std::wstring lowered(std::wstring text) {
  for (auto& c : text) c = static_cast<wchar_t>(::towlower(c));
  return text;
}

std::wstring imageOf(DWORD id) {
  HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, id);
  if (!process) return L"";
  wchar_t path[MAX_PATH * 4] = L"";
  DWORD length = MAX_PATH * 4;
  std::wstring image;
  if (::QueryFullProcessImageNameW(process, 0, path, &length)) image.assign(path, length);
  ::CloseHandle(process);
  return image;
}

struct Process {
  DWORD id;
  DWORD parent;
  std::wstring image;
};

std::vector<Process> processes() {
  std::vector<Process> found;
  HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return found;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = ::Process32FirstW(snapshot, &entry); more;
       more = ::Process32NextW(snapshot, &entry))
    found.push_back({entry.th32ProcessID, entry.th32ParentProcessID, imageOf(entry.th32ProcessID)});
  ::CloseHandle(snapshot);
  return found;
}

// What runs from `folder` (its file names).
std::vector<std::string> runningFrom(const std::wstring& folder) {
  std::vector<std::string> names;
  const std::wstring prefix = lowered(folder) + L"\\";
  for (const auto& process : processes())
    if (lowered(process.image).rfind(prefix, 0) == 0)
      names.push_back(check::utf8(process.image.substr(folder.size() + 1)));
  return names;
}

void endEverythingFrom(const std::wstring& folder) {
  const std::wstring prefix = lowered(folder) + L"\\";
  for (const auto& process : processes())
    if (lowered(process.image).rfind(prefix, 0) == 0)
      if (HANDLE h = ::OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, process.id)) {
        ::TerminateProcess(h, 99);
        ::WaitForSingleObject(h, 5000);
        ::CloseHandle(h);
      }
}

std::string joined(const std::vector<std::string>& parts) {
  std::string out;
  for (const auto& part : parts) out += "[" + part + "]";
  return out.empty() ? "(none)" : out;
}

// Starts `program` with `arguments`, waits for it and gives its exit status (or -1). An NSIS
// uninstaller started by its own name copies itself away, starts the copy, which does the
// work, and ends: then the copy's status, once it has ended.
long run(const std::wstring& program, const std::wstring& arguments, DWORD milliseconds = 90000) {
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  std::wstring line = L"\"" + program + L"\" " + arguments;
  if (!::CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &info))
    return -1;
  ::CloseHandle(info.hThread);
  DWORD status = 1;
  const bool ended = ::WaitForSingleObject(info.hProcess, milliseconds) == WAIT_OBJECT_0;
  if (ended) ::GetExitCodeProcess(info.hProcess, &status);
  // Its copy, opened while the process is still known to be its parent.
  std::vector<HANDLE> copies;
  const std::string self = check::readFile(program);
  for (const auto& process : processes())
    if (process.parent == info.dwProcessId && check::readFile(process.image) == self)
      if (HANDLE copy =
              ::OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, process.id))
        copies.push_back(copy);
  ::CloseHandle(info.hProcess);
  if (!ended) return -1;
  for (HANDLE copy : copies) {
    if (::WaitForSingleObject(copy, milliseconds) == WAIT_OBJECT_0)
      ::GetExitCodeProcess(copy, &status);
    else
      status = static_cast<DWORD>(-1);
    ::CloseHandle(copy);
  }
  return static_cast<long>(status);
}

std::wstring quoted(const std::wstring& text) { return L"\"" + text + L"\""; }

// --- files ----------------------------------------------------------------------------------

// The files under `folder`, relative, with their contents.
std::map<std::wstring, std::string> filesIn(const std::wstring& folder) {
  std::map<std::wstring, std::string> files;
  std::error_code error;
  for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end;
       it.increment(error))
    if (it->is_regular_file())
      files[it->path().wstring().substr(folder.size() + 1)] = check::readFile(it->path().wstring());
  return files;
}

std::string names(const std::map<std::wstring, std::string>& files) {
  std::vector<std::string> out;
  for (const auto& [name, content] : files) out.push_back(check::utf8(name));
  return joined(out);
}

// How `files` differ from `expected`: the files missing, extra or with other contents.
std::string differences(const std::map<std::wstring, std::string>& files,
                        const std::map<std::wstring, std::string>& expected) {
  std::vector<std::string> out;
  for (const auto& [name, content] : expected) {
    auto found = files.find(name);
    if (found == files.end())
      out.push_back(check::utf8(name) + " missing");
    else if (found->second != content)
      out.push_back(check::utf8(name) + " not the installer's (" +
                    std::to_string(found->second.size()) + " bytes, not " +
                    std::to_string(content.size()) + ")");
  }
  for (const auto& [name, content] : files)
    if (!expected.count(name)) out.push_back(check::utf8(name) + " left over");
  return joined(out);
}

std::string versionString(const std::wstring& program, const wchar_t* name) {
  DWORD ignored = 0;
  const DWORD size = ::GetFileVersionInfoSizeW(program.c_str(), &ignored);
  if (!size) return "";
  std::vector<BYTE> data(size);
  if (!::GetFileVersionInfoW(program.c_str(), 0, size, data.data())) return "";
  struct Translation {
    WORD language, codePage;
  }* translations = nullptr;
  UINT length = 0;
  if (!::VerQueryValueW(data.data(), L"\\VarFileInfo\\Translation",
                        reinterpret_cast<void**>(&translations), &length) ||
      length < sizeof(Translation))
    return "";
  wchar_t path[128];
  std::swprintf(path, 128, L"\\StringFileInfo\\%04x%04x\\%ls", translations[0].language,
                translations[0].codePage, name);
  wchar_t* value = nullptr;
  if (!::VerQueryValueW(data.data(), path, reinterpret_cast<void**>(&value), &length) || !value)
    return "";
  return check::utf8(value);
}

// Where a shortcut points.
std::wstring shortcutTarget(const std::wstring& link) {
  std::wstring target;
  IShellLinkW* shell = nullptr;
  if (FAILED(::CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                reinterpret_cast<void**>(&shell))))
    return target;
  IPersistFile* file = nullptr;
  if (SUCCEEDED(shell->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)))) {
    wchar_t path[MAX_PATH] = L"";
    if (SUCCEEDED(file->Load(link.c_str(), STGM_READ)) &&
        SUCCEEDED(shell->GetPath(path, MAX_PATH, nullptr, 0)))
      target = path;
    file->Release();
  }
  shell->Release();
  return target;
}

// Everything of an install, whatever state it is in, and of the runtime: gone.
void clearMachine() {
  for (const Context& context : {kUser, kMachine}) {
    endEverythingFrom(context.folder());
    std::error_code error;
    fs::remove_all(fs::path(context.folder()), error);
    ::DeleteFileW(context.shortcut().c_str());
    deleteKey(context.root(), kUninstallKey);
  }
  removeRuntime();
}

// --- a loopback server for the bootstrapper ---------------------------------------------------

// Answers GET /serve/... with the bootstrapper's bytes and every other path with 404, on
// 127.0.0.1 and a port of its own; notes each request's path.
class BootstrapperServer {
 public:
  explicit BootstrapperServer(std::string body) : body_(std::move(body)) {
    WSADATA data;
    ::WSAStartup(MAKEWORD(2, 2), &data);
    listener_ = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int size = sizeof address;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::listen(listener_, 8) == 0 &&
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) == 0)
      port_ = ntohs(address.sin_port);
    if (port_) thread_ = std::thread([this] { serve(); });
  }
  ~BootstrapperServer() {
    ::closesocket(listener_);
    if (thread_.joinable()) thread_.join();
  }
  std::wstring url(const std::string& path) const {
    return check::wide("http://127.0.0.1:" + std::to_string(port_) + path);
  }
  bool ready() const { return port_ != 0; }
  std::vector<std::string> requests() {
    std::lock_guard lock(mutex_);
    return requests_;
  }

 private:
  void serve() {
    for (;;) {
      SOCKET client = ::accept(listener_, nullptr, nullptr);
      if (client == INVALID_SOCKET) return;
      std::string request;
      char buffer[2048];
      while (request.find("\r\n\r\n") == std::string::npos) {
        const int got = ::recv(client, buffer, sizeof buffer, 0);
        if (got <= 0) break;
        request.append(buffer, got);
      }
      const size_t start = request.find(' ') + 1;
      const std::string path = request.substr(start, request.find(' ', start) - start);
      {
        std::lock_guard lock(mutex_);
        requests_.push_back(path);
      }
      const bool serves = path.rfind("/serve/", 0) == 0;
      const std::string body = serves ? body_ : std::string("refused\n");
      const std::string answer =
          std::string(serves ? "HTTP/1.1 200 OK\r\n" : "HTTP/1.1 404 Not Found\r\n") +
          "Content-Type: application/octet-stream\r\nCache-Control: no-store\r\n"
          "Connection: close\r\nContent-Length: " +
          std::to_string(body.size()) + "\r\n\r\n" + body;
      size_t sent = 0;
      while (sent < answer.size()) {
        const int put =
            ::send(client, answer.data() + sent, static_cast<int>(answer.size() - sent), 0);
        if (put <= 0) break;
        sent += static_cast<size_t>(put);
      }
      ::shutdown(client, SD_SEND);
      ::closesocket(client);
    }
  }

  std::string body_;
  SOCKET listener_ = INVALID_SOCKET;
  int port_ = 0;
  std::thread thread_;
  std::mutex mutex_;
  std::vector<std::string> requests_;
};

// --- checks ---------------------------------------------------------------------------------

class Installs {
 public:
  Installs(const Setup& setup, check::Log& log) : setup(setup), log(log) {}

  // Runs an installer silently, with the bootstrapper at `bootstrapper` (a dead address by
  // default: no test ever reaches Microsoft's).
  long install(bool current, const std::wstring& switches = L"/S",
               const std::wstring& bootstrapper = L"http://127.0.0.1:9/no-bootstrapper",
               bool bootstrapperFails = false) {
    ::SetEnvironmentVariableW(L"MORVEX_TEST_WEBVIEW2_BOOTSTRAPPER", bootstrapper.c_str());
    ::SetEnvironmentVariableW(L"MORVEX_TEST_BOOTSTRAPPER_FAIL", bootstrapperFails ? L"1" : nullptr);
    return run(setup.installer(current), switches);
  }

  // The uninstaller as Apps & features starts it silently: the entry's QuietUninstallString.
  long uninstall(const Context& context) {
    const auto quiet = readValue(context.root(), kUninstallKey, L"QuietUninstallString");
    if (!log.expect(quiet.has_value(),
                    std::string("the entry ") + context.name() + " has a QuietUninstallString"))
      return -1;
    // "PROGRAM" ARGUMENTS, as the installer writes it.
    const std::wstring& line = quiet->text;
    const size_t end = line.find(L'"', 1);
    if (!log.expect(
            line.size() > 2 && line[0] == L'"' && end != std::wstring::npos,
            "the QuietUninstallString starts with the quoted program: " + check::utf8(line)))
      return -1;
    return run(line.substr(1, end - 1), line.substr(std::min(line.size(), end + 2)));
  }

  // The install in `context` holds exactly the payload (and the uninstaller), with its entry,
  // its typed values and its one shortcut; nothing of it in the other context.
  void expectInstalled(const Context& context, bool current, const std::string& when) {
    const std::wstring folder = context.folder();
    const auto installed = filesIn(folder);
    auto expected = filesIn(setup.payload(current));
    const bool payloadThere = !expected.empty();
    log.expect(payloadThere,
               "the installer's payload is at " + check::utf8(setup.payload(current)));
    auto uninstaller = installed.find(L"Uninstall.exe");
    log.expect(uninstaller != installed.end() && uninstaller->second.rfind("MZ", 0) == 0,
               when + ": the uninstaller is in " + check::utf8(folder));
    std::map<std::wstring, std::string> programs = installed;
    programs.erase(L"Uninstall.exe");
    log.expect(payloadThere && programs == expected,
               when + ": " + check::utf8(folder) + " holds exactly the " +
                   (current ? "current" : "previous") + " build's files: " + names(programs) +
                   (programs == expected ? "" : "; " + differences(programs, expected)));

    const HKEY root = context.root();
    struct Text {
      const wchar_t* name;
      std::wstring value;
    } texts[] = {
        {L"DisplayName", kName},
        {L"DisplayVersion", current ? setup.version : setup.previous},
        {L"Publisher", L"morvex"},
        {L"DisplayIcon", folder + L"\\bin\\morvex.exe"},
        {L"InstallLocation", folder},
        {L"UninstallString", quoted(folder + L"\\Uninstall.exe")},
        {L"QuietUninstallString", quoted(folder + L"\\Uninstall.exe") + L" /S"},
    };
    for (const auto& text : texts) {
      const auto value = readValue(root, kUninstallKey, text.name);
      log.expect(value && value->type == REG_SZ && lowered(value->text) == lowered(text.value),
                 when + ": " + context.name() + " entry's " + check::utf8(text.name) +
                     " is the string " + check::utf8(text.value) + ": " +
                     (value ? "type " + std::to_string(value->type) + " " + check::utf8(value->text)
                            : std::string("missing")));
    }
    for (const wchar_t* name : {L"NoModify", L"NoRepair"}) {
      const auto value = readValue(root, kUninstallKey, name);
      log.expect(
          value && value->type == REG_DWORD && value->number == 1,
          when + ": " + check::utf8(name) + " is the DWORD 1: " +
              (value ? "type " + std::to_string(value->type) + " " + std::to_string(value->number)
                     : std::string("missing")));
    }
    size_t bytes = 0;
    for (const auto& [name, content] : installed) bytes += content.size();
    const auto size = readValue(root, kUninstallKey, L"EstimatedSize");
    const DWORD kib = static_cast<DWORD>(bytes / 1024);
    log.expect(
        size && size->type == REG_DWORD && size->number + 4 >= kib && size->number <= kib + 4,
        when + ": EstimatedSize is the DWORD of the folder's KiB (" + std::to_string(kib) +
            "): " + (size ? std::to_string(size->number) : std::string("missing")));
    const Context& other = context.machine ? kUser : kMachine;
    log.expect(!keyExists(other.root(), kUninstallKey), when + ": no entry " + other.name());

    log.expect(
        lowered(shortcutTarget(context.shortcut())) == lowered(folder + L"\\bin\\morvex.exe"),
        when + ": the Start menu's shortcut " + check::utf8(kName) +
            " starts the host: " + check::utf8(shortcutTarget(context.shortcut())));
    std::vector<std::string> ours;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(context.programs(), error)) {
      const std::wstring name = entry.path().filename().wstring();
      if (name.find(kName) != std::wstring::npos ||
          lowered(name).find(L"uninstall") != std::wstring::npos ||
          name.find(L"\u5378\u8f7d") != std::wstring::npos)  // 卸载
        ours.push_back(check::utf8(name));
    }
    log.expect(ours == std::vector<std::string>{check::utf8(kName) + ".lnk"},
               when + ": the one shortcut, no Uninstall shortcut: " + joined(ours));
  }

  void expectRemoved(const Context& context, const std::string& when) {
    std::error_code error;
    log.expect(!fs::exists(fs::path(context.folder()), error),
               when + ": the install folder is gone: " + names(filesIn(context.folder())));
    log.expect(!keyExists(context.root(), kUninstallKey), when + ": the entry is gone");
    log.expect(::GetFileAttributesW(context.shortcut().c_str()) == INVALID_FILE_ATTRIBUTES,
               when + ": the shortcut is gone");
  }

  void expectNothingRuns(const Context& context, const std::string& when) {
    log.expect(
        runningFrom(context.folder()).empty(),
        when + ": nothing runs from the install folder: " + joined(runningFrom(context.folder())));
  }

  const Setup& setup;
  check::Log& log;
};

// --- the install scenario ------------------------------------------------------------------------

// The installer's lookup of the runtime (runtime_lookup.exe) against a table of registry
// contents.
void checkRuntimeLookup(const Setup& setup, check::Log& log) {
  struct Case {
    std::vector<std::pair<int, std::optional<std::wstring>>> values;  // place, pv
    std::wstring found;
  } cases[] = {
      {{}, L""},
      {{{1, L"131.0.2903.40"}}, L"131.0.2903.40"},
      {{{0, L"131.0.2903.41"}}, L"131.0.2903.41"},
      {{{2, L"143.0.3650.66"}}, L"143.0.3650.66"},
      // Left behind by an uninstalled runtime, or written empty: no runtime there.
      {{{1, L"0.0.0.0"}, {0, L""}, {2, L"0.0.0.0"}}, L""},
      {{{1, L"0.0.0.0"}, {2, L"143.0.3650.66"}}, L"143.0.3650.66"},
      {{{0, L""}, {1, L"131.0.2903.40"}}, L"131.0.2903.40"},
      // The key without the value.
      {{{1, std::nullopt}, {2, std::nullopt}}, L""},
  };
  int number = 0;
  for (const auto& entry : cases) {
    removeRuntime();
    std::string described;
    for (const auto& [place, pv] : entry.values) {
      setRuntime(kRuntimePlaces[place], pv);
      described += std::string(" ") + kRuntimePlaces[place].name + "=" +
                   (pv ? "\"" + check::utf8(*pv) + "\"" : std::string("(no value)"));
    }
    const std::wstring out = setup.work + L"\\lookup" + std::to_wstring(++number) + L".txt";
    // Its file name unquoted: NSIS hands its parameters over as they are.
    const long status = run(setup.bin + L"\\runtime_lookup.exe", out);
    const std::string found = check::readFile(out);
    log.expect(status == 0 && found == "[" + check::utf8(entry.found) + "]",
               "the runtime lookup with" + (described.empty() ? " nothing" : described) +
                   " finds [" + check::utf8(entry.found) + "]: " + found);
  }
  removeRuntime();
}

// Whether `texts` has each of `phrases`; the check names those it lacks, and the texts.
void expectPhrases(check::Log& log, const std::string& texts,
                   std::initializer_list<const char*> phrases, const std::string& what) {
  std::string lacking;
  for (const char* phrase : phrases)
    if (texts.find(phrase) == std::string::npos) lacking += std::string(" \"") + phrase + "\"";
  log.expect(lacking.empty(), what + (lacking.empty() ? "" : "; it lacks" + lacking));
  log.say("its texts: %s", texts.empty() ? "(none)" : texts.c_str());
}

// The window of `process` that is a message box (it has the buttons 是 and 否), or nullptr.
HWND questionOf(DWORD process) {
  struct Search {
    DWORD process;
    HWND found;
  } search{process, nullptr};
  ::EnumWindows(
      [](HWND window, LPARAM parameter) -> BOOL {
        auto* search = reinterpret_cast<Search*>(parameter);
        DWORD owner = 0;
        ::GetWindowThreadProcessId(window, &owner);
        if (owner != search->process || !::IsWindowVisible(window)) return TRUE;
        if (::GetDlgItem(window, IDYES) && ::GetDlgItem(window, IDNO)) {
          search->found = window;
          return FALSE;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// The texts of a window and of its controls, each in [].
std::string textsOf(HWND window) {
  std::vector<HWND> windows{window};
  ::EnumChildWindows(
      window,
      [](HWND child, LPARAM parameter) -> BOOL {
        reinterpret_cast<std::vector<HWND>*>(parameter)->push_back(child);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&windows));
  std::string texts;
  for (HWND one : windows) {
    wchar_t text[4096] = L"";
    DWORD_PTR length = 0;
    ::SendMessageTimeoutW(one, WM_GETTEXT, 4096, reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG,
                          2000, &length);
    if (length) texts += "[" + check::utf8(text) + "]";
  }
  return texts;
}

// A host started from its shortcut without a runtime: the console it has takes its dated line,
// and the message box offers the download page, which 是 hands to the browser.
void checkHostWithoutRuntime(const Setup& setup, check::Log& log) {
  const std::wstring browserLog = setup.work + L"\\browser.txt";
  if (!log.expect(check::registerBrowserRecorder(browserLog),
                  "the recorder is the prefix's browser"))
    return;
  // A console of this check's own, which the host shares, as it shares the one Windows makes
  // for a console program started from a shortcut.
  ::FreeConsole();
  ::AllocConsole();
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE input =
      ::CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    &inherit, OPEN_EXISTING, 0, nullptr);
  HANDLE err = ::CreateFileW((setup.work + L"\\host-stderr.txt").c_str(), GENERIC_WRITE,
                             FILE_SHARE_READ, &inherit, CREATE_ALWAYS, 0, nullptr);
  ::SetEnvironmentVariableW(L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", nullptr);
  ::SetEnvironmentVariableW(L"MORVEX_NO_MESSAGE_BOX", nullptr);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = input;
  startup.hStdOutput = err;
  startup.hStdError = err;
  PROCESS_INFORMATION info{};
  const std::wstring folder = kUser.folder() + L"\\bin";
  std::wstring line = quoted(folder + L"\\morvex.exe");
  const BOOL started = ::CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                        folder.c_str(), &startup, &info);
  ::CloseHandle(err);
  if (input != INVALID_HANDLE_VALUE) ::CloseHandle(input);
  if (!log.expect(started, "the installed host starts")) return;
  ::CloseHandle(info.hThread);

  HWND box = nullptr;
  check::waitFor(
      [&] {
        box = questionOf(info.dwProcessId);
        return box || ::WaitForSingleObject(info.hProcess, 0) == WAIT_OBJECT_0;
      },
      30000);
  const std::string texts = box ? textsOf(box) : "";
  if (log.expect(box != nullptr, "without a runtime the host shows a message box with 是 and 否")) {
    expectPhrases(log, texts,
                  {"Microsoft Edge WebView2 运行时", "没有可用的运行时", "需要 110",
                   "现在打开微软的下载页面吗？", "常青版引导程序"},
                  "the box says in Chinese what is missing and offers the download page");
    ::PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDYES, BN_CLICKED),
                   reinterpret_cast<LPARAM>(::GetDlgItem(box, IDYES)));
  }
  std::vector<std::string> opened;
  check::waitFor(
      [&] {
        opened = check::recordedAddresses(browserLog);
        return !opened.empty();
      },
      10000);
  log.expect(opened == std::vector<std::string>{kDownloadPage},
             "是 opens the runtime's download page in the default browser: " + joined(opened));
  DWORD status = 99;
  if (::WaitForSingleObject(info.hProcess, 20000) == WAIT_OBJECT_0)
    ::GetExitCodeProcess(info.hProcess, &status);
  ::CloseHandle(info.hProcess);
  log.expect(status == 1, "then the host exits with 1: " + std::to_string(status));
  const std::string text = check::readFile(setup.work + L"\\host-stderr.txt");
  const std::regex dated(
      R"((^|\n)\d{4}/\d\d/\d\d \d\d:\d\d:\d\d [^\n]*WebView2 Runtime is not installed[^\n]*)");
  log.expect(std::regex_search(text, dated),
             "its standard error has the dated line naming the runtime: " + text);
  ::FreeConsole();
  // The host started its agent before it failed, and leaves it running.
  endEverythingFrom(kUser.folder());
}

// The installer started as a person starts it, with no runtime and no bootstrapper to be had:
// its pages are passed with 下一步 and 安装 until the message, which 否 answers.
void checkInteractiveWithoutRuntime(const Setup& setup, check::Log& log,
                                    BootstrapperServer& server) {
  removeRuntime();
  ::SetEnvironmentVariableW(
      L"MORVEX_TEST_WEBVIEW2_BOOTSTRAPPER",
      server.url("/refuse/interactive/MicrosoftEdgeWebview2Setup.exe").c_str());
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  std::wstring line = quoted(setup.installer(true));
  if (!log.expect(::CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                   nullptr, &startup, &info),
                  "the installer starts"))
    return;
  ::CloseHandle(info.hThread);
  std::string question;
  int pages = 0;
  check::waitFor(
      [&] {
        if (HWND box = questionOf(info.dwProcessId)) {
          question = textsOf(box);
          ::PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDNO, BN_CLICKED),
                         reinterpret_cast<LPARAM>(::GetDlgItem(box, IDNO)));
          return true;
        }
        // The installer's own window: its button 1 is 下一步, then 安装.
        HWND page = nullptr;
        for (HWND window = ::FindWindowExW(nullptr, nullptr, L"#32770", nullptr); window;
             window = ::FindWindowExW(nullptr, window, L"#32770", nullptr)) {
          DWORD owner = 0;
          ::GetWindowThreadProcessId(window, &owner);
          if (owner == info.dwProcessId && ::IsWindowVisible(window)) page = window;
        }
        HWND next = page ? ::GetDlgItem(page, 1) : nullptr;
        if (next && ::IsWindowEnabled(next) && ::IsWindowVisible(next)) {
          ++pages;
          ::PostMessageW(page, WM_COMMAND, MAKEWPARAM(1, BN_CLICKED),
                         reinterpret_cast<LPARAM>(next));
          ::Sleep(500);
        }
        return ::WaitForSingleObject(info.hProcess, 0) == WAIT_OBJECT_0;
      },
      60000);
  expectPhrases(log, question,
                {"Microsoft Edge WebView2 运行时", "没能下载运行时的安装程序", kDownloadPage,
                 "常青版引导程序", "现在继续安装墨芮帮办吗？"},
                "after " + std::to_string(pages) +
                    " pages, the installer says in Chinese why the runtime is missing, where to "
                    "get it, and asks whether to go on");
  DWORD status = 99;
  if (::WaitForSingleObject(info.hProcess, 20000) == WAIT_OBJECT_0)
    ::GetExitCodeProcess(info.hProcess, &status);
  else
    ::TerminateProcess(info.hProcess, 99);
  ::CloseHandle(info.hProcess);
  log.expect(status == 1, "否 ends the installer (status 1): " + std::to_string(status));
  std::error_code error;
  log.expect(
      !fs::exists(fs::path(kUser.folder()), error) && !keyExists(HKEY_CURRENT_USER, kUninstallKey),
      "with nothing installed");
}

// The execution level the program's manifest asks Windows for ("" without a manifest).
std::string requestedLevel(const std::wstring& program) {
  HMODULE module = ::LoadLibraryExW(program.c_str(), nullptr,
                                    LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  if (!module) return "";
  std::string manifest;
  if (HRSRC found = ::FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24)))
    if (HGLOBAL loaded = ::LoadResource(module, found))
      manifest.assign(static_cast<const char*>(::LockResource(loaded)),
                      ::SizeofResource(module, found));
  ::FreeLibrary(module);
  std::smatch level;
  return std::regex_search(manifest, level,
                           std::regex(R"re(requestedExecutionLevel\s+level="(\w+)")re"))
             ? level[1].str()
             : "";
}

void runInstall(const Setup& setup, check::Log& log) {
  Installs installs(setup, log);
  const std::string level = requestedLevel(setup.installer(true));
  log.expect(level == "asInvoker",
             "the installer asks for no administrator's rights (its manifest's level): " + level);
  checkRuntimeLookup(setup, log);

  BootstrapperServer server(check::readFile(setup.bin + L"\\bootstrapper_standin.exe"));
  if (!log.expect(server.ready(), "the loopback server for the bootstrapper listens")) return;
  const std::wstring record = setup.work + L"\\bootstrapper.txt";
  ::SetEnvironmentVariableW(L"MORVEX_TEST_BOOTSTRAPPER_RECORD", record.c_str());
  const std::string setupName = "/MicrosoftEdgeWebview2Setup.exe";

  // No runtime, and the download refused: installed all the same, with the status that says so.
  long status = installs.install(true, L"/S", server.url("/refuse/1" + setupName));
  log.expect(status == kStatusNoRuntime,
             "no runtime, the download refused: the silent install ends with status 3: " +
                 std::to_string(status));
  log.expect(server.requests() == std::vector<std::string>{"/refuse/1" + setupName},
             "the bootstrapper was asked for: " + joined(server.requests()));
  log.expect(check::readFile(record).empty() && runtimeVersion().empty(),
             "nothing was run, no runtime is there");
  installs.expectInstalled(kUser, true, "a silent install as an ordinary user");
  for (const wchar_t* name : {L"FileDescription", L"ProductName"})
    log.expect(versionString(kUser.folder() + L"\\bin\\morvex.exe", name) == check::utf8(kName),
               "morvex.exe's " + check::utf8(name) +
                   " is 墨芮帮办: " + versionString(kUser.folder() + L"\\bin\\morvex.exe", name));
  log.expect(versionString(kUser.folder() + L"\\bin\\morvex.exe", L"ProductVersion") ==
                 check::utf8(setup.version),
             "its ProductVersion is the project's: " +
                 versionString(kUser.folder() + L"\\bin\\morvex.exe", L"ProductVersion"));

  checkHostWithoutRuntime(setup, log);

  // The bootstrapper runs, and fails.
  status = installs.install(true, L"/S", server.url("/serve/2" + setupName), true);
  log.expect(status == kStatusNoRuntime,
             "a bootstrapper that fails: the silent install ends with status 3: " +
                 std::to_string(status));
  log.expect(check::lines(check::readFile(record)).size() == 1 &&
                 check::readFile(record).find("/silent /install") != std::string::npos,
             "the bootstrapper ran with /silent /install: " + check::readFile(record));
  log.expect(runtimeVersion().empty(), "no runtime is there");
  installs.expectInstalled(kUser, true, "installed again");

  // The bootstrapper runs and brings the runtime.
  status = installs.install(true, L"/S", server.url("/serve/3" + setupName));
  log.expect(status == 0,
             "no runtime: it is fetched and installed, status 0: " + std::to_string(status));
  log.expect(check::lines(check::readFile(record)).size() == 2,
             "the bootstrapper ran again: " + check::readFile(record));
  log.expect(runtimeVersion() == L"131.0.2903.40",
             "the runtime's version is there: " + check::utf8(runtimeVersion()));

  // With the runtime there, nothing is fetched.
  status = installs.install(true, L"/S", server.url("/serve/4" + setupName));
  log.expect(status == 0, "with a runtime, status 0: " + std::to_string(status));
  log.expect(server.requests().size() == 3 && check::lines(check::readFile(record)).size() == 2,
             "with a runtime, nothing is downloaded or run: " + joined(server.requests()));
  installs.expectInstalled(kUser, true, "installed with the runtime there");

  status = installs.uninstall(kUser);
  log.expect(status == 0, "the quiet uninstall ends with 0: " + std::to_string(status));
  installs.expectRemoved(kUser, "removed");

  // For every user, by an administrator (Wine's user is one).
  status = installs.install(true, L"/ALLUSERS /S");
  log.expect(status == 0, "/ALLUSERS /S: status 0: " + std::to_string(status));
  installs.expectInstalled(kMachine, true, "a per-machine install");
  status = installs.uninstall(kMachine);
  log.expect(status == 0, "its quiet uninstall ends with 0: " + std::to_string(status));
  installs.expectRemoved(kMachine, "the per-machine install removed");

  checkInteractiveWithoutRuntime(setup, log, server);
}

// --- the running scenario -------------------------------------------------------------------

// The installed host, started from its folder, with its agent.
class RunningHost {
 public:
  RunningHost(const Context& context, check::Log& log) : log(log) {
    const std::wstring bin = context.folder() + L"\\bin";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    std::wstring line = quoted(bin + L"\\morvex.exe");
    if (!::CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, bin.c_str(),
                          &startup, &info))
      return;
    ::CloseHandle(info.hThread);
    process = info.hProcess;
    check::waitFor(
        [&] {
          window = ::FindWindowW(L"morvex.window", nullptr);
          return (window && ::IsWindowVisible(window)) ||
                 ::WaitForSingleObject(process, 0) == WAIT_OBJECT_0;
        },
        30000);
    const std::wstring agentImage = lowered(bin + L"\\morvex-agent.exe");
    check::waitFor(
        [&] {
          for (const auto& running : processes())
            if (lowered(running.image) == agentImage)
              agent =
                  ::OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, running.id);
          return agent != nullptr;
        },
        10000);
  }
  ~RunningHost() {
    for (HANDLE h : {process, agent})
      if (h) ::CloseHandle(h);
  }
  bool running() const {
    return log.expect(process && window && ::IsWindowVisible(window) && agent &&
                          ::WaitForSingleObject(agent, 0) == WAIT_TIMEOUT,
                      "the installed host runs, its window shown, with its agent from the folder");
  }
  static long exitOf(HANDLE h) {
    DWORD status = 99;
    if (!h || ::WaitForSingleObject(h, 0) != WAIT_OBJECT_0) return -1;
    ::GetExitCodeProcess(h, &status);
    return static_cast<long>(status);
  }

  HANDLE process = nullptr;
  HANDLE agent = nullptr;
  HWND window = nullptr;
  check::Log& log;
};

// After an install or a removal over a running host: the host quit as 退出 makes it (status 0,
// its agent ended by it), and nothing of the install runs.
void expectQuitAsExit(const RunningHost& host, Installs& installs, const std::string& when) {
  installs.log.expect(RunningHost::exitOf(host.process) == 0,
                      when + ": the host had quit with 0 when the installer was done: " +
                          std::to_string(RunningHost::exitOf(host.process)));
  installs.log.expect(RunningHost::exitOf(host.agent) == static_cast<long>(kEndedByHost),
                      when + ": its agent was ended by the host: exit " +
                          std::to_string(RunningHost::exitOf(host.agent)));
  installs.expectNothingRuns(kUser, when);
}

void runRunning(const Setup& setup, check::Log& log) {
  Installs installs(setup, log);
  setRuntime(kRuntimePlaces[2], L"131.0.2903.40");
  ::SetEnvironmentVariableW(L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", setup.standin.c_str());
  ::SetEnvironmentVariableW(L"MORVEX_SERVER_URL", check::wide(kServer).c_str());
  ::SetEnvironmentVariableW(L"MORVEX_NO_MESSAGE_BOX", L"1");
  // The person's data, which no install or removal touches.
  const std::wstring profile = knownFolder(FOLDERID_LocalAppData) + L"\\morvex.exe";
  ::CreateDirectoryW(profile.c_str(), nullptr);
  check::writeFile(profile + L"\\kept.txt", "the person's\n");

  long status = installs.install(false);
  log.expect(status == 0, "the previous build installs: " + std::to_string(status));
  installs.expectInstalled(kUser, false, "the previous build");

  {
    RunningHost host(kUser, log);
    if (host.running()) {
      status = installs.install(true);
      log.expect(status == 0,
                 "an upgrade over the running previous build: status 0: " + std::to_string(status));
      expectQuitAsExit(host, installs, "the upgrade");
      installs.expectInstalled(kUser, true, "upgraded");
    }
  }
  {
    RunningHost host(kUser, log);
    if (host.running()) {
      status = installs.install(true);
      log.expect(status == 0, "a reinstall of the same version over the running host: status 0: " +
                                  std::to_string(status));
      expectQuitAsExit(host, installs, "the reinstall");
      installs.expectInstalled(kUser, true, "reinstalled");
    }
  }
  {
    RunningHost host(kUser, log);
    if (host.running()) {
      status = installs.uninstall(kUser);
      log.expect(status == 0, "a removal of the running host: status 0: " + std::to_string(status));
      expectQuitAsExit(host, installs, "the removal");
      installs.expectRemoved(kUser, "removed while running");
    }
  }
  status = installs.install(true);
  log.expect(status == 0, "installed again: " + std::to_string(status));
  {
    RunningHost host(kUser, log);
    if (host.running()) {
      // The window's close button: the host quits and leaves its agent running.
      ::PostMessageW(host.window, WM_SYSCOMMAND, SC_CLOSE, 0);
      check::waitFor([&] { return RunningHost::exitOf(host.process) != -1; }, 20000);
      log.expect(RunningHost::exitOf(host.process) == 0 &&
                     ::WaitForSingleObject(host.agent, 0) == WAIT_TIMEOUT,
                 "the window's close button ends the host (0) and leaves its agent running: " +
                     std::to_string(RunningHost::exitOf(host.process)));
      status = installs.uninstall(kUser);
      log.expect(status == 0, "then a removal: status 0: " + std::to_string(status));
      log.expect(RunningHost::exitOf(host.agent) == static_cast<long>(kEndedByInstaller),
                 "the agent left running was ended by the uninstaller: exit " +
                     std::to_string(RunningHost::exitOf(host.agent)));
      installs.expectNothingRuns(kUser, "the removal after the close button");
      installs.expectRemoved(kUser, "removed after the close button");
    }
  }
  log.expect(check::readFile(profile + L"\\kept.txt") == "the person's\n",
             "the person's data in %LOCALAPPDATA%\\morvex.exe stayed through all of it");
  std::error_code error;
  fs::remove_all(fs::path(profile) / "kept.txt", error);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 7) return 2;
  check::noCrashDialog();
  ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  wchar_t self[MAX_PATH] = L"";
  ::GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring bin = self;
  bin = bin.substr(0, bin.find_last_of(L'\\'));
  Setup setup{check::windowsPath(argv[1]),
              argv[2],
              check::windowsPath(argv[3]),
              check::windowsPath(argv[4]),
              argv[5],
              argv[6],
              bin};
  check::Log log(setup.work);
  log.say("scenario %s", check::utf8(setup.scenario).c_str());

  // Whatever an earlier run left in the prefix goes first, and again at the end.
  clearMachine();
  if (setup.scenario == L"install")
    runInstall(setup, log);
  else if (setup.scenario == L"running")
    runRunning(setup, log);
  else
    log.expect(false, "a known scenario");
  clearMachine();
  return log.finish();
}
