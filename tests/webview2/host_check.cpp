// Drives the real morvex.exe under Wine, through the real WebView2Loader.dll and the stand-in
// runtime: host_check WORK SCENARIO BIN STANDIN FAKE_AGENT. The host runs from WORK\app, a copy
// of BIN's morvex.exe and WebView2Loader.dll with FAKE_AGENT beside them as morvex-agent.exe.
// Scenarios (each one test; README.md says what each proves):
//   main        the in-app origin's answer, the bridge's origin check, the window's title, size
//               and place, the tray's rows and its return after TaskbarCreated, and Close from
//               the page and from the tray's 退出 at once (the agent ends once, the host exits 0)
//   small       on a small screen the window fits the work area, centred
//   scaled      on a screen at 150 % the window is 1180x760 device-independent pixels, centred
//   no-runtime  without a runtime the host exits 1 with the dated line
//   refusals    calls the runtime refuses are logged, a line each, and the host goes on
//   second      a second start brings the running host's window forward (from hidden, from
//               minimised, from behind another window) and ends with 0, starting nothing; a host
//               that does not answer makes it end with 1 and the dated line; a host that was
//               ended leaves nothing in the next start's way; of two starts at once one is the host
// clang-format off
#include "check.h"  // windows.h, which shellapi.h needs before it
#include <shellapi.h>
// clang-format on

#include <tlhelp32.h>

#include <algorithm>
#include <cstring>
#include <regex>
#include <string>
#include <vector>

namespace {

constexpr wchar_t kWindowClass[] = L"morvex.window";
constexpr wchar_t kTrayClass[] = L"morvex.tray";
constexpr UINT kTrayCallback = WM_APP + 1;
constexpr UINT kTrayIcon = 1;
const std::wstring kTitle = L"\u58a8\u82ae\u5e2e\u529e";  // 墨芮帮办
constexpr char kServer[] = "http://127.0.0.1:9";

std::string rectText(const RECT& r) {
  return std::to_string(r.left) + "," + std::to_string(r.top) + " " +
         std::to_string(r.right - r.left) + "x" + std::to_string(r.bottom - r.top);
}

// A running host, ended (with its agent) when the check is over whatever happened; its record,
// script and standard error in WORK.
class Host : public check::HostRun {
 public:
  Host(const check::Setup& setup, check::Log& log) : HostRun(setup, log, setup.work) {}
  ~Host() override {
    // Every agent started is ended: the host starts one before its window shell, and a host
    // that failed leaves it running (as a host that quits without Close does).
    if (process) check::waitFor([&] { return !agentStarts().empty(); }, 5000);
    if (running()) {
      log.say("the host still runs at the end: ended");
      ::TerminateProcess(process, 99);
      ::WaitForSingleObject(process, 5000);
    }
    for (HANDLE agent : agents) {
      if (::WaitForSingleObject(agent, 0) == WAIT_TIMEOUT) {
        log.say("an agent still runs at the end: ended");
        ::TerminateProcess(agent, 99);
      }
      ::CloseHandle(agent);
    }
  }

  bool start(bool withWindow = true) {
    if (withWindow) waitForDesktop();
    return HostRun::start();
  }

  // Wine's virtual desktop shows its taskbar (the notification area) once an icon is there,
  // and the work area shrinks then: were that the host's own icon, the host would place its
  // window on either work area, as the two race. So an icon of the check's own makes the
  // taskbar first; it goes once the host's window is there (dropOwnIcon).
  void waitForDesktop() {
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = ::DefWindowProcW;
    windowClass.hInstance = ::GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"host_check";
    ::RegisterClassW(&windowClass);
    own = ::CreateWindowExW(0, L"host_check", L"host check", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100,
                            nullptr, nullptr, windowClass.hInstance, nullptr);
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof data;
    data.hWnd = own;
    data.uID = 7;
    data.uFlags = NIF_ICON;
    data.hIcon = ::LoadIconW(nullptr, MAKEINTRESOURCEW(32512));
    ::Shell_NotifyIconW(NIM_ADD, &data);
    const bool ready = check::waitFor(
        [&] {
          // This process's own view of the work area is not refreshed here; the host, started
          // afterwards, sees the taskbar's.
          HWND taskbar = ::FindWindowW(L"Shell_TrayWnd", nullptr);
          RECT bar{};
          return taskbar && ::IsWindowVisible(taskbar) && ::GetWindowRect(taskbar, &bar) &&
                 bar.bottom > bar.top;
        },
        10000);
    RECT bar{};
    if (HWND taskbar = ::FindWindowW(L"Shell_TrayWnd", nullptr)) ::GetWindowRect(taskbar, &bar);
    log.say("desktop %dx%d, taskbar %s%s", ::GetSystemMetrics(SM_CXSCREEN),
            ::GetSystemMetrics(SM_CYSCREEN), rectText(bar).c_str(),
            ready ? "" : " (no taskbar came)");
  }

  void dropOwnIcon() {
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof data;
    data.hWnd = own;
    data.uID = 7;
    if (own) ::Shell_NotifyIconW(NIM_DELETE, &data);
  }

  // The fake agent's starts, as its record lists them ("pid N" lines); each is opened to be
  // watched (and ended at the end of the check).
  std::vector<DWORD> agentStarts() {
    const std::vector<DWORD> pids = agentPids();
    while (agents.size() < pids.size()) {
      HANDLE agent =
          ::OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_TERMINATE, FALSE,
                        pids[agents.size()]);
      if (!agent)
        log.say("the agent %lu cannot be opened (error %lu)", pids[agents.size()],
                ::GetLastError());
      agents.push_back(agent ? agent : ::CreateEventW(nullptr, TRUE, TRUE, nullptr));
    }
    return pids;
  }
  bool agentEnded(size_t index) const {
    return index < agents.size() && ::WaitForSingleObject(agents[index], 0) == WAIT_OBJECT_0;
  }

 private:
  HWND own = nullptr;
  std::vector<HANDLE> agents;
};

// The headers of the first answer to `uri` in the record ("Name: value", as the host gave them).
std::vector<std::string> responseHeaders(const check::Record& record, const std::string& uri) {
  std::vector<std::string> headers;
  bool in = false;
  for (const auto& line : record.all()) {
    if (!in) {
      in = line.rfind("response " + uri + " ", 0) == 0;
      continue;
    }
    if (line.rfind("header ", 0) != 0) break;
    headers.push_back(line.substr(7));
  }
  return headers;
}

std::string joined(const std::vector<std::string>& parts) {
  std::string out;
  for (const auto& part : parts) out += "[" + part + "]";
  return out;
}

// The host's top-level window of `windowClass`, if it has one.
HWND findWindow(const wchar_t* windowClass) { return ::FindWindowW(windowClass, nullptr); }

std::wstring windowText(HWND window) {
  wchar_t text[256] = L"";
  ::GetWindowTextW(window, text, 256);
  return text;
}

RECT workAreaOf(HWND window) {
  MONITORINFO info{};
  info.cbSize = sizeof info;
  ::GetMonitorInfoW(::MonitorFromWindow(window, MONITOR_DEFAULTTOPRIMARY), &info);
  return info.rcWork;
}

// Centred: the gaps on either side differ by at most a pixel.
bool centred(const RECT& window, const RECT& area) {
  const long left = window.left - area.left, right = area.right - window.right;
  const long top = window.top - area.top, bottom = area.bottom - window.bottom;
  return std::abs(left - right) <= 1 && std::abs(top - bottom) <= 1;
}

// Whether the tray icon (the host's tray window, uID 1) is in the notification area: a change
// of nothing succeeds only for an icon that is there.
bool trayIconPresent(HWND tray) {
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof data;
  data.hWnd = tray;
  data.uID = kTrayIcon;
  data.uFlags = 0;
  return ::Shell_NotifyIconW(NIM_MODIFY, &data) != FALSE;
}

bool removeTrayIcon(HWND tray) {
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof data;
  data.hWnd = tray;
  data.uID = kTrayIcon;
  return ::Shell_NotifyIconW(NIM_DELETE, &data) != FALSE;
}

HANDLE scriptEvent(const std::string& name) {
  return ::CreateEventW(nullptr, TRUE, FALSE, check::wide("morvex-standin-" + name).c_str());
}

// The open popup menu's window of `process`.
HWND openMenuOf(DWORD process) {
  HWND popup = nullptr;
  while ((popup = ::FindWindowExW(nullptr, popup, L"#32768", nullptr)) != nullptr) {
    DWORD owner = 0;
    ::GetWindowThreadProcessId(popup, &owner);
    if (owner == process && ::IsWindowVisible(popup)) return popup;
  }
  return nullptr;
}

// A left click at `at` (screen coordinates), as the mouse gives it.
void click(POINT at) {
  const int width = ::GetSystemMetrics(SM_CXSCREEN), height = ::GetSystemMetrics(SM_CYSCREEN);
  INPUT inputs[3]{};
  for (auto& input : inputs) {
    input.type = INPUT_MOUSE;
    input.mi.dx = static_cast<LONG>((at.x * 65535LL + width / 2) / (width - 1));
    input.mi.dy = static_cast<LONG>((at.y * 65535LL + height / 2) / (height - 1));
  }
  inputs[0].mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
  inputs[1].mi.dwFlags = MOUSEEVENTF_LEFTDOWN | MOUSEEVENTF_ABSOLUTE;
  inputs[2].mi.dwFlags = MOUSEEVENTF_LEFTUP | MOUSEEVENTF_ABSOLUTE;
  ::SendInput(3, inputs, sizeof(INPUT));
}

void pressKey(HWND window, UINT key) {
  ::PostMessageW(window, WM_KEYDOWN, key, 1);
  ::PostMessageW(window, WM_KEYUP, key, 0xC0000001);
}

HWND waitForWindow(check::Log& log, Host& host, DWORD milliseconds) {
  HWND window = nullptr;
  check::waitFor(
      [&] {
        window = findWindow(kWindowClass);
        return (window && ::IsWindowVisible(window)) ||
               ::WaitForSingleObject(host.process, 0) == WAIT_OBJECT_0;
      },
      milliseconds);
  if (!log.expect(window && ::IsWindowVisible(window),
                  "the host shows its window (class morvex.window)")) {
    log.say("host's standard error:\n%s", host.stderrText().c_str());
    return nullptr;
  }
  return window;
}

void checkPlacement(check::Log& log, HWND window, bool fullSize) {
  log.expect(windowText(window) == kTitle,
             "the window's title is 墨芮帮办: \"" + check::utf8(windowText(window)) + "\"");
  RECT outer{};
  ::GetWindowRect(window, &outer);
  const RECT area = workAreaOf(window);
  log.say("window %s, work area %s", rectText(outer).c_str(), rectText(area).c_str());
  const long width = outer.right - outer.left, height = outer.bottom - outer.top;
  if (fullSize)
    log.expect(width == 1180 && height == 760, "the window is 1180x760: " + rectText(outer));
  else
    log.expect(width <= 1180 && height <= 760 && width >= 400 && height >= 300,
               "the window is made smaller, not larger: " + rectText(outer));
  log.expect(outer.left >= area.left && outer.top >= area.top && outer.right <= area.right &&
                 outer.bottom <= area.bottom,
             "the window lies inside the work area");
  log.expect(centred(outer, area), "the window is centred on the work area");
}

int runMain(const check::Setup& setup, check::Log& log, check::Record& record) {
  HANDLE closeNow = scriptEvent("close");
  HANDLE menuOpen = scriptEvent("menu");
  HANDLE placed = scriptEvent("placed");
  check::writeFile(
      setup.work + L"\\script.txt",
      "await placed\n"
      "request morvex://app/\n"
      // The shell page's own script, style and image, and the page in another page's frame.
      "request morvex://app/_shell/runtime.js script\n"
      "request morvex://app/shell.css stylesheet\n"
      "request morvex://app/mark.png image\n"
      "frame morvex://app/\n"
      "message http://127.0.0.1:9/ {\"id\":1,\"call\":\"morvex.WindowService.Minimise\"}\n"
      "message morvex://app/ {\"id\":2,\"call\":\"morvex.WindowService.Hide\"}\n"
      "await menu\n"
      "menu\n"
      "await close\n"
      "message morvex://app/ {\"id\":3,\"call\":\"morvex.WindowService.Close\"}\n");
  Host host(setup, log);
  if (!log.expect(host.start(), "the host starts")) return 0;
  HWND window = waitForWindow(log, host, 30000);
  if (!window) return 0;
  host.dropOwnIcon();
  checkPlacement(log, window, true);
  ::SetEvent(placed);
  check::waitFor([&] { return record.has("navigation-completed 1"); }, 10000);
  log.expect(record.has("navigation-completed 1 window-visible 0"),
             "the window is shown after the first load, not before: " +
                 record.find("navigation-completed 1"));
  log.expect(record.has("navigate http://127.0.0.1:9"),
             "the start page is the web service: " + record.find("navigate "));
  log.expect(record.has("background #f3f5f7"), "the page's background until it paints is #f3f5f7");

  // The in-app origin.
  log.expect(record.has("option scheme morvex authority 1"),
             "the in-app scheme is registered with an authority: " + record.find("option scheme"));
  log.expect(record.find("option scheme").find(kServer) != std::string::npos,
             "the web service's origin may request the in-app origin");
  // The stand-in writes the status line, the headers and then the body's line.
  check::waitFor([&] { return record.has("response morvex://app/ ") && record.has("body "); },
                 10000);
  log.expect(record.has("response morvex://app/ 200"),
             "an in-app request is answered: " + record.find("response morvex://app/"));
  log.expect(record.has("header Content-Type: text/html; charset=utf-8"),
             "as text/html; charset=utf-8: " + record.find("header Content-Type"));
  const std::string body = record.find("body ");
  const size_t space = body.find(' ', 5);
  const std::string page =
      space == std::string::npos ? "" : check::readFile(check::wide(body.substr(space + 1)));
  log.expect(page.find("<html") != std::string::npos &&
                 page.find(std::string("\"") + kServer + "\"") != std::string::npos &&
                 page.find("{{SERVER_URL}}") == std::string::npos,
             "the answer is the shell page with the server address filled in (" +
                 std::to_string(page.size()) + " bytes)");

  // The bridge: the web service's Minimise does nothing; the in-app Hide runs and is answered.
  check::waitFor([&] { return record.has("posted-json {\"id\":2"); }, 10000);
  log.expect(record.has("posted-json {\"id\":2"),
             "the in-app origin's call is answered: " + record.find("posted-json"));
  log.expect(!record.has("posted-json {\"id\":1"), "the web service's call is not answered");
  log.expect(!::IsWindowVisible(window), "the in-app origin's Hide hid the window");
  log.expect(!::IsIconic(window), "the web service's Minimise did not minimise it");

  // Every answer of the in-app origin, whatever it is for, is kept in no cache and shown in no
  // frame; the runtime keeps it out of the page's frame.
  for (const char* uri : {"morvex://app/", "morvex://app/_shell/runtime.js",
                          "morvex://app/shell.css", "morvex://app/mark.png"}) {
    const std::vector<std::string> headers = responseHeaders(record, uri);
    const auto has = [&](const std::string& header) {
      return std::find(headers.begin(), headers.end(), header) != headers.end();
    };
    // Without an answer, what became of the request (one no filter took is "unfiltered").
    std::string answer = record.find(std::string("response ") + uri + " ");
    if (answer.empty()) answer = "no answer, " + record.find(std::string("request ") + uri);
    log.expect(record.has(std::string("response ") + uri + " 200") &&
                   has("Cache-Control: no-store") &&
                   has("Content-Security-Policy: frame-ancestors 'none'"),
               std::string(uri) + " is answered 200, no-store, frame-ancestors 'none': " + answer +
                   " " + joined(headers));
  }
  log.expect(record.has("frame morvex://app/ shown 0"),
             "a page's frame of the in-app origin is not shown: " + record.find("frame "));

  // A click on the icon in Wine's own notification area (the taskbar of its virtual desktop,
  // icons at its right end) shows the window again: the callback comes in the layout this Wine
  // sends.
  if (HWND taskbar = ::FindWindowW(L"Shell_TrayWnd", nullptr)) {
    RECT bar{};
    ::GetWindowRect(taskbar, &bar);
    click(POINT{bar.right - 12, (bar.top + bar.bottom) / 2});
    log.expect(check::waitFor([&] { return ::IsWindowVisible(window) != FALSE; }, 5000),
               "a click on the tray icon in Wine's notification area shows the window (taskbar " +
                   rectText(bar) + ")");
  } else {
    log.expect(false, "Wine's virtual desktop has a taskbar with the notification area");
  }

  // The tray: there, and there again after Explorer says the taskbar was made.
  HWND tray = findWindow(kTrayClass);
  if (log.expect(tray != nullptr, "the tray's window (class morvex.tray) exists")) {
    log.expect(!::IsWindowVisible(tray), "the tray's window is hidden");
    log.expect(trayIconPresent(tray), "the tray icon is in the notification area");
    log.expect(removeTrayIcon(tray) && !trayIconPresent(tray),
               "the icon is gone once removed (as when Explorer restarts)");
    DWORD_PTR result = 0;
    ::SendMessageTimeoutW(HWND_BROADCAST, ::RegisterWindowMessageW(L"TaskbarCreated"), 0, 0,
                          SMTO_ABORTIFHUNG, 5000, &result);
    log.expect(check::waitFor([&] { return trayIconPresent(tray); }, 5000),
               "the icon is added again after TaskbarCreated");

    // Its menu, opened as a right click on the icon does (version 4's layout).
    ::PostMessageW(tray, kTrayCallback, MAKEWPARAM(600, 500),
                   MAKELPARAM(WM_CONTEXTMENU, kTrayIcon));
    DWORD hostId = ::GetProcessId(host.process);
    HWND menu = nullptr;
    check::waitFor([&] { return (menu = openMenuOf(hostId)) != nullptr; }, 10000);
    if (log.expect(menu != nullptr, "the tray's menu opens")) {
      ::SetEvent(menuOpen);
      check::waitFor([&] { return record.has("menu-row ") || record.has("menu none"); }, 10000);
      check::waitFor([&] { return record.has("step await close"); }, 5000);
      std::vector<std::string> rows;
      for (const auto& line : record.all())
        if (line.rfind("menu-row ", 0) == 0) rows.push_back(line.substr(9));
      const std::vector<std::string> expected = {"1 打开墨芮帮办", "2 隐藏窗口", "separator",
                                                 "4 退出"};
      std::string seen;
      for (const auto& row : rows) seen += "[" + row + "]";
      log.expect(rows == expected,
                 "the menu's rows are 打开墨芮帮办, 隐藏窗口, a separator, 退出: " + seen);
      // Close from the page and 退出 from the menu at once: the last row is 退出.
      ::SetEvent(closeNow);
      pressKey(menu, VK_UP);
      pressKey(menu, VK_RETURN);
    }
  }
  const std::vector<DWORD> starts = host.agentStarts();
  const long status = host.waitForExit(20000);
  log.expect(status == 0, "the host exits with status 0: " + std::to_string(status));
  log.expect(record.has("step message morvex://app/ {\"id\":3"),
             "the page's Close reached the host");
  log.expect(starts.size() == 1, "the agent was started once: " + std::to_string(starts.size()));
  log.expect(host.agentEnded(0), "the agent is ended");
  log.expect(host.agentStarts().size() == 1, "and not started again");
  if (status != 0) log.say("host's standard error:\n%s", host.stderrText().c_str());
  return 0;
}

int runSmall(const check::Setup& setup, check::Log& log) {
  Host host(setup, log);
  if (!log.expect(host.start(), "the host starts")) return 0;
  HWND window = waitForWindow(log, host, 30000);
  host.dropOwnIcon();
  if (window) checkPlacement(log, window, false);
  return 0;
}

// A registry value of the check's, and what was there before it, put back when it goes.
class SetValue {
 public:
  SetValue(HKEY root, const wchar_t* path, const wchar_t* name, DWORD value) : name_(name) {
    if (::RegCreateKeyExW(root, path, 0, nullptr, 0, KEY_QUERY_VALUE | KEY_SET_VALUE, nullptr,
                          &key_, nullptr) != ERROR_SUCCESS)
      return;
    DWORD size = sizeof before_;
    had_ = ::RegQueryValueExW(key_, name, nullptr, nullptr, reinterpret_cast<BYTE*>(&before_),
                              &size) == ERROR_SUCCESS;
    ::RegSetValueExW(key_, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
  }
  ~SetValue() {
    if (!key_) return;
    if (had_)
      ::RegSetValueExW(key_, name_, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&before_),
                       sizeof before_);
    else
      ::RegDeleteValueW(key_, name_);
    ::RegCloseKey(key_);
  }
  SetValue(const SetValue&) = delete;
  SetValue& operator=(const SetValue&) = delete;

 private:
  HKEY key_ = nullptr;
  const wchar_t* name_;
  bool had_ = false;
  DWORD before_ = 0;
};

// On a screen at 150 % (144 DPI, which Wine takes from LogPixels as it starts a program) the
// window's outer size is 1180x760 device-independent pixels, 1770x1140 of the screen's, centred.
int runScaled(const check::Setup& setup, check::Log& log) {
  const SetValue desktop(HKEY_CURRENT_USER, L"Control Panel\\Desktop", L"LogPixels", 144);
  Host host(setup, log);
  if (!log.expect(host.start(), "the host starts")) return 0;
  HWND window = waitForWindow(log, host, 30000);
  host.dropOwnIcon();
  if (!window) return 0;
  RECT outer{};
  ::GetWindowRect(window, &outer);
  const RECT area = workAreaOf(window);
  log.say("window %s, work area %s", rectText(outer).c_str(), rectText(area).c_str());
  log.expect(outer.right - outer.left == 1770 && outer.bottom - outer.top == 1140,
             "the window is 1770x1140 at 150 %: " + rectText(outer));
  log.expect(centred(outer, area), "the window is centred on the work area");
  return 0;
}

// The runtime refuses a subscription and the runtime script: the host logs each on standard
// error, loads its start page all the same and shows its window, and its bridge still answers.
int runRefusals(const check::Setup& setup, check::Log& log, check::Record& record) {
  HANDLE shown = scriptEvent("shown");
  check::writeFile(setup.work + L"\\script.txt",
                   "await shown\n"
                   "message morvex://app/ {\"id\":1,\"call\":\"morvex.WindowService.Nothing\"}\n"
                   "message morvex://app/ {\"id\":2,\"call\":\"morvex.WindowService.Close\"}\n");
  ::SetEnvironmentVariableW(L"MORVEX_STANDIN_REFUSE",
                            L"add_PermissionRequested AddScriptToExecuteOnDocumentCreated");
  Host host(setup, log);
  if (!log.expect(host.start(), "the host starts")) return 0;
  HWND window = waitForWindow(log, host, 30000);
  host.dropOwnIcon();
  log.expect(record.has("refused add_PermissionRequested") &&
                 record.has("refused AddScriptToExecuteOnDocumentCreated"),
             "the stand-in refused the subscription and the script");
  log.expect(window != nullptr && ::IsWindowVisible(window),
             "the window is shown after the first load, without the runtime script");
  log.expect(record.has("navigate http://127.0.0.1:9"),
             "the start page loaded: " + record.find("navigate "));
  ::SetEvent(shown);
  const long status = host.waitForExit(20000);
  log.expect(record.has("posted-json {\"id\":1,\"error\":\"unknown operation: "
                        "morvex.WindowService.Nothing\"}"),
             "the bridge still answers: " + record.find("posted-json"));
  log.expect(status == 0,
             "the page's Close ends the host with status 0: " + std::to_string(status));
  std::string text = host.stderrText();
  log.say("host's standard error:\n%s", text.c_str());
  std::erase(text, '\r');  // the console's line ends
  log.expect(text ==
                 "morvex.shell.webview2: add_PermissionRequested failed (error 0x80070005)\n"
                 "morvex.shell.webview2: AddScriptToExecuteOnDocumentCreated failed (error "
                 "0x80070005)\n",
             "standard error has a line for each refusal, and nothing else");
  return 0;
}

int runNoRuntime(const check::Setup& setup, check::Log& log) {
  ::SetEnvironmentVariableW(L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", nullptr);
  Host host(setup, log);
  if (!log.expect(host.start(false), "the host starts")) return 0;
  const long status = host.waitForExit(30000);
  log.expect(status == 1, "the host exits with status 1: " + std::to_string(status));
  const std::string text = host.stderrText();
  log.say("host's standard error:\n%s", text.c_str());
  const std::regex dated(R"((^|\n)\d{4}/\d\d/\d\d \d\d:\d\d:\d\d [^\n]*WebView2[^\n]*)");
  log.expect(std::regex_search(text, dated), "standard error has the dated line naming WebView2");
  log.expect(findWindow(kWindowClass) == nullptr, "no window was left");
  return 0;
}

// --- a second start ----------------------------------------------------------------------------

// Another start of the host's program (the same profile), with a record folder of its own.
class Start : public check::HostRun {
 public:
  Start(const check::Setup& setup, check::Log& log, const std::wstring& name)
      : HostRun(setup, log, setup.work + L"\\" + name) {}
};

// How many top-level windows of `windowClass` there are.
int windowsOf(const wchar_t* windowClass) {
  int count = 0;
  HWND window = nullptr;
  while ((window = ::FindWindowExW(nullptr, window, windowClass, nullptr)) != nullptr) ++count;
  return count;
}

// Suspends (or resumes) every thread of the process `pid`: a host that answers nothing.
void suspendThreads(DWORD pid, bool suspend) {
  HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return;
  THREADENTRY32 entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = ::Thread32First(snapshot, &entry); more;
       more = ::Thread32Next(snapshot, &entry)) {
    if (entry.th32OwnerProcessID != pid) continue;
    if (HANDLE thread = ::OpenThread(THREAD_SUSPEND_RESUME, FALSE, entry.th32ThreadID)) {
      if (suspend)
        ::SuspendThread(thread);
      else
        ::ResumeThread(thread);
      ::CloseHandle(thread);
    }
  }
  ::CloseHandle(snapshot);
}

// A window of the check's own, to be in front of the host's.
HWND frontWindow() {
  WNDCLASSW windowClass{};
  windowClass.lpfnWndProc = ::DefWindowProcW;
  windowClass.hInstance = ::GetModuleHandleW(nullptr);
  windowClass.lpszClassName = L"host_check_front";
  ::RegisterClassW(&windowClass);
  return ::CreateWindowExW(0, L"host_check_front", L"in front", WS_OVERLAPPEDWINDOW, 100, 100, 1400,
                           900, nullptr, nullptr, windowClass.hInstance, nullptr);
}

int runSecond(const check::Setup& setup, check::Log& log) {
  Host host(setup, log);
  if (!log.expect(host.start(), "the host starts")) return 0;
  HWND window = waitForWindow(log, host, 30000);
  if (!window) return 0;
  host.dropOwnIcon();
  HWND tray = findWindow(kTrayClass);
  int starts = 0;
  // A second start; its exit status (-1: it did not end).
  const auto again = [&](const std::string& when) -> long {
    Start second(setup, log, L"again-" + std::to_wstring(++starts));
    if (!log.expect(second.start(), when + ": a second start starts")) return -1;
    const ULONGLONG began = ::GetTickCount64();
    const long status = second.waitForExit(20000);
    log.say("%s: the second start ended with %ld after %llu ms", when.c_str(), status,
            ::GetTickCount64() - began);
    const std::string text = second.stderrText();
    if (status != 0) log.say("its standard error:\n%s", text.c_str());
    log.expect(second.agentPids().empty(), when + ": the second start started no agent");
    if (status == 1) {
      const std::regex dated(R"(^\d{4}/\d\d/\d\d \d\d:\d\d:\d\d [^\n]*did not answer[^\n]*\r?\n$)");
      log.expect(
          std::regex_search(text, dated),
          when + ": its standard error is the one dated line saying the host did not answer");
    }
    return status;
  };
  const auto forward = [&] {
    return ::IsWindowVisible(window) && !::IsIconic(window) && ::GetForegroundWindow() == window;
  };

  if (tray) ::PostMessageW(tray, WM_COMMAND, MAKEWPARAM(2, 0), 0);
  log.expect(check::waitFor([&] { return !::IsWindowVisible(window); }, 10000),
             "the tray's 隐藏窗口 hides the window");
  log.expect(again("hidden") == 0, "hidden: the second start ends with status 0");
  log.expect(check::waitFor(forward, 10000),
             "hidden: the window is shown again, in the foreground");

  ::ShowWindow(window, SW_MINIMIZE);
  log.expect(check::waitFor([&] { return ::IsIconic(window) != FALSE; }, 10000),
             "the window is minimised");
  log.expect(again("minimised") == 0, "minimised: the second start ends with status 0");
  log.expect(check::waitFor(forward, 10000),
             "minimised: the window is restored, in the foreground");

  HWND front = frontWindow();
  ::ShowWindow(front, SW_SHOW);
  ::SetForegroundWindow(front);
  log.expect(check::waitFor([&] { return ::GetForegroundWindow() == front; }, 10000),
             "another window is in front, in the foreground");
  log.expect(again("behind") == 0, "behind another window: the second start ends with status 0");
  log.expect(check::waitFor(forward, 10000),
             "behind another window: the window comes to the foreground");
  ::DestroyWindow(front);

  log.expect(windowsOf(kWindowClass) == 1 && windowsOf(kTrayClass) == 1,
             "one main window and one tray window: " + std::to_string(windowsOf(kWindowClass)) +
                 ", " + std::to_string(windowsOf(kTrayClass)));
  log.expect(host.agentStarts().size() == 1, "one agent, the running host's");

  const DWORD hostId = ::GetProcessId(host.process);
  suspendThreads(hostId, true);
  log.expect(again("stuck") == 1, "a host that does not answer: the second start ends with 1");
  log.expect(windowsOf(kWindowClass) == 1, "and no second window appeared");
  suspendThreads(hostId, false);

  // Ended by force: the next start is the host, with its own window and agent.
  ::TerminateProcess(host.process, 9);
  ::WaitForSingleObject(host.process, 5000);
  {
    Start after(setup, log, L"after");
    if (log.expect(after.start(), "the next start starts")) {
      log.expect(after.shownWindow(30000) != nullptr,
                 "after the host was ended, the next start is the host: its window shows");
      log.expect(check::waitFor([&] { return after.agentPids().size() == 1; }, 5000),
                 "and it started its agent");
      ::TerminateProcess(after.process, 9);
      ::WaitForSingleObject(after.process, 5000);
    }
  }

  // Two starts at once: one is the host, the other hands over and ends with 0.
  Start first(setup, log, L"first"), other(setup, log, L"other");
  if (log.expect(first.start() && other.start(), "two starts at once")) {
    log.expect(check::waitFor([&] { return !first.running() || !other.running(); }, 30000),
               "one of the two ends");
    Start& ended = first.running() ? other : first;
    Start& runs = first.running() ? first : other;
    log.expect(ended.waitForExit(1000) == 0, "it ends with status 0");
    log.expect(runs.shownWindow(30000) != nullptr && windowsOf(kWindowClass) == 1,
               "the other is the one host, with the one window");
    log.expect(ended.agentPids().empty(), "only the host started an agent");
  }
  return 0;
}
}  // namespace

int wmain(int argc, wchar_t** argv) {
  const auto setup = check::begin(argc, argv);
  if (!setup) return 2;
  check::Log log(setup->work);
  if (!check::prepareHost(*setup, log, kServer)) return log.finish();
  check::Record record(setup->work + L"\\record.txt");
  if (setup->scenario == L"main")
    runMain(*setup, log, record);
  else if (setup->scenario == L"small")
    runSmall(*setup, log);
  else if (setup->scenario == L"scaled")
    runScaled(*setup, log);
  else if (setup->scenario == L"no-runtime")
    runNoRuntime(*setup, log);
  else if (setup->scenario == L"refusals")
    runRefusals(*setup, log, record);
  else if (setup->scenario == L"second")
    runSecond(*setup, log);
  else
    log.expect(false, "a known scenario");
  check::noteUnplayed(record, log);
  return log.finish();
}
