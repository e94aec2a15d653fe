// What the Windows installer and its uninstaller need of Windows beyond NSIS's own means. Both
// extract it into their private temporary folder and run it:
//
//   installer-helper stop FOLDER...
//     Asks every host that runs from one of the install folders to quit the way its tray's 退出
//     does (so that it ends the agent it started and its web view writes the profile out),
//     waits a bounded time for them, then ends whatever of the program still runs from the
//     folders: hosts first (or their keepers would start their agents again), then agents (one
//     whose host was closed with the window's close button, which leaves it running). Only the
//     programs the installer puts there are looked at, FOLDER\bin\morvex.exe and
//     FOLDER\bin\morvex-agent.exe, whatever folder the person chose. Status 0 once none of them
//     runs, 1 when one could not be ended.
//
//   installer-helper download URL FILE
//     Downloads URL into FILE through WinINet (the person's proxy settings, redirects followed),
//     only an answer 200 in full counting. Status 0 when FILE holds it, 1 otherwise.
// clang-format off
#include <windows.h>  // before the headers that need it
#include <shellapi.h>
#include <tlhelp32.h>
#include <wininet.h>
// clang-format on

#include <cwchar>
#include <string>
#include <vector>

#include "shell/webview2/desktop/tray.h"

namespace {

// 退出 is the fourth entry of the tray menu that host/main_window.cpp describes, and the tray's
// window takes its entries' places from 1 as their command ids (desktop/tray.cpp).
constexpr WORD kQuitEntry = 4;
// How long the hosts have to quit before they are ended, and each end to take effect.
constexpr DWORD kQuitWait = 15000;
constexpr DWORD kEndWait = 5000;
// The exit code of a process ended here (the host ends its agent with 1).
constexpr UINT kEndedByInstaller = 2;
constexpr DWORD kLongestPath = 32768;

// A folder as the processes' image paths name it: full, long and without a trailing separator.
std::wstring normalised(const std::wstring& folder) {
  std::wstring buffer(kLongestPath, L'\0');
  DWORD length = ::GetFullPathNameW(folder.c_str(), kLongestPath, buffer.data(), nullptr);
  std::wstring path = length && length < kLongestPath ? buffer.substr(0, length) : folder;
  length = ::GetLongPathNameW(path.c_str(), buffer.data(), kLongestPath);
  if (length && length < kLongestPath) path = buffer.substr(0, length);
  while (path.size() > 3 && (path.back() == L'\\' || path.back() == L'/')) path.pop_back();
  return path;
}

bool samePath(const std::wstring& a, const std::wstring& b) {
  return ::CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(),
                                static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

// The program files of ours in the install folders: each folder's host and agent.
struct Programs {
  std::vector<std::wstring> hosts, agents;
  bool isHost(const std::wstring& image) const { return listed(hosts, image); }
  bool isOurs(const std::wstring& image) const {
    return listed(hosts, image) || listed(agents, image);
  }
  static bool listed(const std::vector<std::wstring>& paths, const std::wstring& image) {
    for (const auto& path : paths)
      if (samePath(path, image)) return true;
    return false;
  }
};

std::wstring imageOf(HANDLE process) {
  std::wstring path(kLongestPath, L'\0');
  DWORD length = kLongestPath;
  if (!::QueryFullProcessImageNameW(process, 0, path.data(), &length)) return L"";
  path.resize(length);
  return path;
}

struct Running {
  DWORD id = 0;
  HANDLE handle = nullptr;  // may end and wait; null when it may not be opened so
  std::wstring image;
};

void release(std::vector<Running>& processes) {
  for (auto& process : processes)
    if (process.handle) ::CloseHandle(process.handle);
  processes.clear();
}

// Every process of one of `programs`.
std::vector<Running> runningOf(const Programs& programs) {
  std::vector<Running> found;
  HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return found;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = ::Process32FirstW(snapshot, &entry); more;
       more = ::Process32NextW(snapshot, &entry)) {
    const DWORD id = entry.th32ProcessID;
    if (id == 0 || id == ::GetCurrentProcessId()) continue;
    HANDLE process = ::OpenProcess(
        PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_TERMINATE | SYNCHRONIZE, FALSE, id);
    const bool mayEnd = process != nullptr;
    if (!process) process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, id);
    if (!process) continue;  // another user's, of no program we could tell
    std::wstring image = imageOf(process);
    if (!programs.isOurs(image)) {
      ::CloseHandle(process);
      continue;
    }
    if (!mayEnd) {
      ::CloseHandle(process);
      process = nullptr;
    }
    found.push_back({id, process, std::move(image)});
  }
  ::CloseHandle(snapshot);
  return found;
}

struct QuitRequest {
  const Programs* programs;
  std::vector<HANDLE> asked;
};

// A tray window of a host from the folders: its 退出, posted as the menu would.
BOOL CALLBACK askToQuit(HWND window, LPARAM parameter) {
  auto* request = reinterpret_cast<QuitRequest*>(parameter);
  wchar_t name[64] = L"";
  if (!::GetClassNameW(window, name, 64) ||
      std::wcscmp(name, shell::webview2::Tray::kClassName) != 0)
    return TRUE;
  DWORD id = 0;
  ::GetWindowThreadProcessId(window, &id);
  HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, id);
  if (!process) return TRUE;
  if (request->programs->isHost(imageOf(process)) &&
      ::PostMessageW(window, WM_COMMAND, MAKEWPARAM(kQuitEntry, 0), 0)) {
    request->asked.push_back(process);
    return TRUE;
  }
  ::CloseHandle(process);
  return TRUE;
}

void waitForAll(const std::vector<HANDLE>& processes, DWORD milliseconds) {
  const ULONGLONG end = ::GetTickCount64() + milliseconds;
  for (HANDLE process : processes) {
    const ULONGLONG now = ::GetTickCount64();
    ::WaitForSingleObject(process, now < end ? static_cast<DWORD>(end - now) : 0);
  }
}

// Ends the processes of `programs` that `which` picks, and waits for them.
void endRunning(const Programs& programs, bool (*which)(const Programs&, const Running&)) {
  std::vector<Running> running = runningOf(programs);
  std::vector<HANDLE> ended;
  for (const auto& process : running)
    if (process.handle && which(programs, process) &&
        ::TerminateProcess(process.handle, kEndedByInstaller))
      ended.push_back(process.handle);
  waitForAll(ended, kEndWait);
  release(running);
}

int stop(const std::vector<std::wstring>& folders) {
  Programs programs;
  for (const auto& folder : folders) {
    if (folder.empty()) continue;
    const std::wstring bin = normalised(folder) + L"\\bin\\";
    programs.hosts.push_back(bin + L"morvex.exe");
    programs.agents.push_back(bin + L"morvex-agent.exe");
  }

  QuitRequest request{&programs, {}};
  ::EnumWindows(askToQuit, reinterpret_cast<LPARAM>(&request));
  waitForAll(request.asked, kQuitWait);
  for (HANDLE process : request.asked) ::CloseHandle(process);

  endRunning(programs,
             [](const Programs& all, const Running& process) { return all.isHost(process.image); });
  endRunning(programs, [](const Programs&, const Running&) { return true; });

  std::vector<Running> left = runningOf(programs);
  const bool none = left.empty();
  release(left);
  return none ? 0 : 1;
}

int download(const std::wstring& url, const std::wstring& file) {
  HINTERNET internet =
      ::InternetOpenW(L"morvex-installer", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
  if (!internet) return 1;
  DWORD timeout = 30000;
  ::InternetSetOptionW(internet, INTERNET_OPTION_CONNECT_TIMEOUT, &timeout, sizeof timeout);
  ::InternetSetOptionW(internet, INTERNET_OPTION_RECEIVE_TIMEOUT, &timeout, sizeof timeout);
  HINTERNET request = ::InternetOpenUrlW(internet, url.c_str(), nullptr, 0,
                                         INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE |
                                             INTERNET_FLAG_NO_UI | INTERNET_FLAG_NO_COOKIES,
                                         0);
  bool done = false;
  if (request) {
    DWORD status = 0;
    DWORD size = sizeof status;
    if (::HttpQueryInfoW(request, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status, &size,
                         nullptr) &&
        status == HTTP_STATUS_OK) {
      HANDLE out = ::CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
      if (out != INVALID_HANDLE_VALUE) {
        std::vector<char> buffer(64 * 1024);
        DWORD read = 0;
        bool failed = false;
        while (!failed) {
          if (!::InternetReadFile(request, buffer.data(), static_cast<DWORD>(buffer.size()),
                                  &read)) {
            failed = true;
            break;
          }
          if (read == 0) break;
          DWORD written = 0;
          failed = !::WriteFile(out, buffer.data(), read, &written, nullptr) || written != read;
        }
        ::CloseHandle(out);
        done = !failed;
        if (!done) ::DeleteFileW(file.c_str());
      }
    }
    ::InternetCloseHandle(request);
  }
  ::InternetCloseHandle(internet);
  return done ? 0 : 1;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  int count = 0;
  LPWSTR* argv = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (!argv || count < 2) return 2;
  const std::wstring command = argv[1];
  if (command == L"stop") return stop(std::vector<std::wstring>(argv + 2, argv + count));
  if (command == L"download" && count == 4) return download(argv[2], argv[3]);
  return 2;
}
