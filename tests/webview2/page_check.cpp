// Drives the real morvex.exe under Wine through the stand-in runtime and checks its answers to
// the page's events: page_check WORK SCENARIO BIN STANDIN FAKE_AGENT. The host runs from
// WORK\app, a copy of BIN's morvex.exe and WebView2Loader.dll with FAKE_AGENT beside them as
// morvex-agent.exe. Scenarios (each one test; README.md says what each proves):
//   requests   new windows (in place, to the browser, refused), the notification permission,
//              notifications as the tray's balloon and a balloon's click
//   downloads  where downloads are saved, none over another file, and how each ended
//   redirect   a start address that the server redirects to another site: that site is the
//              web service's too (new windows in place, the notification permission)
// clang-format off
#include "check.h"  // windows.h, which shellapi.h needs before it
#include <shellapi.h>
// clang-format on
#include <algorithm>
#include <string>
#include <vector>

#include "browser_recorder.h"

namespace {

constexpr wchar_t kTrayClass[] = L"morvex.tray";
constexpr UINT kTrayCallback = WM_APP + 1;
constexpr UINT kTrayIcon = 1;
constexpr char kServer[] = "http://127.0.0.1:9";
constexpr wchar_t kShellFolders[] =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";
constexpr wchar_t kDownloadsId[] = L"{374DE290-123F-4565-9164-39C4925E467B}";

std::string lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

// The host, run from WORK\\app with its record, script and standard error in WORK.
class Host : public check::HostRun {
 public:
  Host(const check::Setup& setup, check::Log& log) : HostRun(setup, log, setup.work) {}

  // The host's window once shown, or nullptr.
  HWND waitForWindow(DWORD milliseconds) {
    HWND window = shownWindow(milliseconds);
    if (!log.expect(window != nullptr, "the host shows its window"))
      log.say("host's standard error:\n%s", stderrText().c_str());
    return window;
  }
};

HANDLE scriptEvent(const std::string& name) {
  return ::CreateEventW(nullptr, TRUE, FALSE, check::wide("morvex-standin-" + name).c_str());
}

// The texts of the balloons on screen: Wine's notification area shows a balloon as a tooltip
// window of its own, whose text WM_GETTEXT gives (across processes).
std::vector<std::string> balloonTexts() {
  std::vector<std::string> texts;
  HWND tip = nullptr;
  while ((tip = ::FindWindowExW(nullptr, tip, L"tooltips_class32", nullptr)) != nullptr) {
    if (!::IsWindowVisible(tip)) continue;
    wchar_t text[512] = L"";
    DWORD_PTR length = 0;
    ::SendMessageTimeoutW(tip, WM_GETTEXT, 512, reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG,
                          2000, &length);
    texts.push_back(check::utf8(text));
  }
  return texts;
}

bool balloonShows(const std::string& text, DWORD milliseconds) {
  return check::waitFor(
      [&] {
        for (const auto& shown : balloonTexts())
          if (shown.find(text) != std::string::npos) return true;
        return false;
      },
      milliseconds);
}

std::string joined(const std::vector<std::string>& parts) {
  std::string out;
  for (const auto& part : parts) out += "[" + part + "]";
  return out;
}

int runRequests(const check::Setup& setup, check::Log& log, check::Record& record) {
  const std::wstring browserLog = setup.work + L"\\browser.txt";
  if (!log.expect(check::registerBrowserRecorder(browserLog),
                  "the recorder is the prefix's browser"))
    return 0;
  HANDLE go = scriptEvent("go");
  HANDLE clicked = scriptEvent("clicked");
  check::writeFile(setup.work + L"\\script.txt",
                   "await go\n"
                   "new-window https://www.example.com/elsewhere\n"
                   "new-window http://127.0.0.1:9/inner?x=1\n"
                   "new-window mailto:someone@example.com\n"
                   "new-window file:///C:/windows/win.ini\n"
                   "new-window javascript:alert(1)\n"
                   "new-window HTTPS://Sub.Example.COM:8443/a\n"
                   "new-window http://127.0.0.1:8080/other-port\n"
                   // No click: from a timer of the page and of another site's frame.
                   "new-window https://www.example.com/timer by-script\n"
                   "new-window http://127.0.0.1:9/timer-same by-script\n"
                   "new-window http://127.0.0.1:9/files/ad.exe by-script\n"
                   "new-window https://ads.example.net/timer by-script frame "
                   "https://ads.example.net/banner\n"
                   "new-window http://127.0.0.1:9/from-ad by-script frame "
                   "https://ads.example.net/banner\n"
                   // A click in that frame.
                   "new-window https://www.example.com/ad-click frame "
                   "https://ads.example.net/banner\n"
                   "permission notifications http://127.0.0.1:9\n"
                   "permission notifications https://www.example.com\n"
                   "permission notifications http://127.0.0.1:8080\n"
                   "permission camera http://127.0.0.1:9\n"
                   "permission geolocation https://www.example.com\n"
                   "notification https://www.example.com 广告|别处的通知\n"
                   "notification http://127.0.0.1:9 新消息|您有一条新消息\n"
                   "await clicked\n"
                   "notification http://127.0.0.1:9 第二条|稍后收回\n"
                   "sleep 300\n"
                   "notification-close\n"
                   "sleep 300\n"
                   "message morvex://app/ {\"id\":9,\"call\":\"morvex.WindowService.Close\"}\n");
  Host host(setup, log);
  if (!log.expect(host.start(), "the host starts")) return 0;
  HWND window = host.waitForWindow(30000);
  if (!window) return 0;
  ::SetEvent(go);
  check::waitFor([&] { return record.has("step await clicked"); }, 20000);

  // New windows: the own site in place, other http(s) sites in the browser, nothing else; and
  // nothing at all for one that no click asked for.
  for (const char* uri :
       {"https://www.example.com/elsewhere", "http://127.0.0.1:9/inner?x=1",
        "mailto:someone@example.com", "file:///C:/windows/win.ini", "javascript:alert(1)",
        "https://www.example.com/timer by-script", "http://127.0.0.1:9/timer-same by-script",
        "https://ads.example.net/timer by-script frame https://ads.example.net/banner"})
    log.expect(record.has(std::string("new-window ") + uri + " handled 1 new-window 0"),
               std::string("the request for a new window to ") + uri +
                   " is handled, the runtime's popup never opens: " +
                   record.find(std::string("new-window ") + uri));
  // Each address starts a browser of its own, so they may arrive in any order.
  std::vector<std::string> expectedBrowser = {
      "HTTPS://Sub.Example.COM:8443/a", "http://127.0.0.1:8080/other-port",
      "https://www.example.com/ad-click", "https://www.example.com/elsewhere"};
  std::vector<std::string> browser;
  check::waitFor(
      [&] {
        browser = check::recordedAddresses(browserLog);
        return browser.size() >= expectedBrowser.size();
      },
      10000);
  std::sort(browser.begin(), browser.end());
  log.expect(browser == expectedBrowser,
             "other sites go to the browser when clicked, also in another site's frame, and only "
             "they: " +
                 joined(browser));
  std::vector<std::string> navigations;
  for (const auto& line : record.all())
    if (line.rfind("navigate ", 0) == 0) navigations.push_back(line.substr(9));
  log.expect(
      // The start page in its canonical form, as the host loads it.
      navigations ==
          std::vector<std::string>{"http://127.0.0.1:9/", "http://127.0.0.1:9/inner?x=1"},
      "the service's own site loads in the window, nothing else does (none of what a timer "
      "asked for): " +
          joined(navigations));

  // Permissions: notifications for the service's site only; the rest left to the runtime.
  struct Asked {
    const char* line;
    const char* what;
  } permissions[] = {
      {"permission notifications http://127.0.0.1:9 state allow saves-in-profile 0",
       "the service's site may notify (asked again each run)"},
      {"permission notifications https://www.example.com state deny",
       "another site may not notify"},
      {"permission notifications http://127.0.0.1:8080 state deny",
       "nor the same host on another port"},
      {"permission camera http://127.0.0.1:9 state default saves-in-profile 1",
       "the camera is left to the runtime"},
      {"permission geolocation https://www.example.com state default",
       "the location is left to the runtime"},
  };
  for (const auto& asked : permissions) {
    const std::string prefix =
        std::string(asked.line).substr(0, std::string(asked.line).find(" state"));
    log.expect(record.has(asked.line), std::string(asked.what) + ": " + record.find(prefix));
  }

  // Notifications: another site's is dropped; the service's is the tray's balloon.
  log.expect(record.has("notification https://www.example.com 广告 handled 1") &&
                 !record.has("notification-shown 广告"),
             "another site's notification is dropped, not shown: " +
                 record.find("notification https://www.example.com"));
  log.expect(record.has("notification http://127.0.0.1:9 新消息 handled 1") &&
                 record.has("notification-shown 新消息"),
             "the service's notification is shown by the host: " +
                 record.find("notification http://127.0.0.1:9"));
  const bool shown = balloonShows("您有一条新消息", 5000);
  log.expect(shown,
             "it is the tray's balloon, with the notification's text: " + joined(balloonTexts()));

  // A click on the balloon (the shell's NIN_BALLOONUSERCLICK through the icon's callback) shows
  // the hidden window.
  ::ShowWindow(window, SW_HIDE);
  check::waitFor([&] { return !::IsWindowVisible(window); }, 5000);
  HWND tray = ::FindWindowW(kTrayClass, nullptr);
  if (log.expect(tray != nullptr && !::IsWindowVisible(window),
                 "the tray's window is there and the host's window hidden")) {
    ::PostMessageW(tray, kTrayCallback, 0, MAKELPARAM(NIN_BALLOONUSERCLICK, kTrayIcon));
    log.expect(check::waitFor([&] { return ::IsWindowVisible(window) != FALSE; }, 5000),
               "a click on the notification's balloon shows the window");
    log.expect(check::waitFor([&] { return record.has("notification-clicked 新消息"); }, 5000),
               "the page hears of the click");
  }
  ::SetEvent(clicked);

  // The page's notification.close() takes its balloon back.
  check::waitFor([&] { return record.has("script-done") || record.has("webview-closed"); }, 20000);
  log.expect(record.has("notification-shown 第二条") &&
                 record.has("notification-close-requested 第二条") &&
                 record.has("notification-closed 第二条"),
             "a notification the page closes is taken back: " + record.find("notification-closed"));
  // By now a browser started for any of the refused addresses would have written its line.
  log.expect(check::recordedAddresses(browserLog).size() == expectedBrowser.size(),
             "nothing else reached the browser: " + joined(check::recordedAddresses(browserLog)));
  const long status = host.waitForExit(20000);
  log.expect(status == 0, "the host closes and exits 0: " + std::to_string(status));
  return 0;
}

// The web service answers its start address with a redirect to another site, where the window
// ends up: that site is the service's as much as the start address's is.
int runRedirect(const check::Setup& setup, check::Log& log, check::Record& record) {
  const std::wstring browserLog = setup.work + L"\\browser.txt";
  if (!log.expect(check::registerBrowserRecorder(browserLog),
                  "the recorder is the prefix's browser"))
    return 0;
  HANDLE go = scriptEvent("go");
  check::writeFile(setup.work + L"\\script.txt",
                   "redirect http://127.0.0.1:9/ https://www.morvex.test/home\n"
                   "await go\n"
                   "new-window https://pay.morvex.test/confirm\n"
                   "new-window https://www.example.com/elsewhere\n"
                   "permission notifications https://www.morvex.test\n"
                   "permission notifications https://www.example.com\n"
                   "notification https://www.morvex.test 落地|跳转之后的通知\n"
                   "message morvex://app/ {\"id\":9,\"call\":\"morvex.WindowService.Close\"}\n");
  Host host(setup, log);
  if (!log.expect(host.start(), "the host starts")) return 0;
  if (!host.waitForWindow(30000)) return 0;
  ::SetEvent(go);
  check::waitFor([&] { return record.has("script-done") || record.has("webview-closed"); }, 20000);

  log.expect(
      record.has("redirected http://127.0.0.1:9/ https://www.morvex.test/home"),
      "the start page is redirected to https://www.morvex.test/home: " + record.find("redirected"));
  std::vector<std::string> navigations;
  for (const auto& line : record.all())
    if (line.rfind("navigate ", 0) == 0) navigations.push_back(line.substr(9));
  log.expect(
      navigations ==
          std::vector<std::string>{"http://127.0.0.1:9/", "https://pay.morvex.test/confirm"},
      "a new window to the site the start page led to loads in the window: " + joined(navigations));
  std::vector<std::string> browser;
  check::waitFor(
      [&] {
        browser = check::recordedAddresses(browserLog);
        return !browser.empty();
      },
      10000);
  log.expect(browser == std::vector<std::string>{"https://www.example.com/elsewhere"},
             "another site's still goes to the browser: " + joined(browser));
  log.expect(record.has("permission notifications https://www.morvex.test state allow"),
             "the site the start page led to may notify: " +
                 record.find("permission notifications https://www.morvex.test"));
  log.expect(
      record.has("permission notifications https://www.example.com state deny"),
      "another site may not: " + record.find("permission notifications https://www.example.com"));
  log.expect(record.has("notification https://www.morvex.test 落地 handled 1") &&
                 record.has("notification-shown 落地"),
             "its notification is shown by the host: " +
                 record.find("notification https://www.morvex.test"));
  const long status = host.waitForExit(20000);
  log.expect(status == 0, "the host closes and exits 0: " + std::to_string(status));
  return 0;
}

// The Downloads folder as the system names it for this user (HKCU's User Shell Folders).
class DownloadsFolder {
 public:
  explicit DownloadsFolder(const std::wstring& folder) {
    ::RegCreateKeyExW(HKEY_CURRENT_USER, kShellFolders, 0, nullptr, 0,
                      KEY_QUERY_VALUE | KEY_SET_VALUE, nullptr, &key, nullptr);
    wchar_t value[1024] = L"";
    DWORD size = sizeof value;
    had = key && ::RegQueryValueExW(key, kDownloadsId, nullptr, &type,
                                    reinterpret_cast<BYTE*>(value), &size) == ERROR_SUCCESS;
    if (had) before.assign(value, size / sizeof(wchar_t));
    set(folder, REG_EXPAND_SZ);
  }
  ~DownloadsFolder() {
    if (had)
      ::RegSetValueExW(key, kDownloadsId, 0, type, reinterpret_cast<const BYTE*>(before.data()),
                       static_cast<DWORD>(before.size() * sizeof(wchar_t)));
    else
      ::RegDeleteValueW(key, kDownloadsId);
    ::RegCloseKey(key);
  }

 private:
  void set(const std::wstring& folder, DWORD kind) {
    ::RegSetValueExW(key, kDownloadsId, 0, kind, reinterpret_cast<const BYTE*>(folder.c_str()),
                     static_cast<DWORD>((folder.size() + 1) * sizeof(wchar_t)));
  }
  HKEY key = nullptr;
  bool had = false;
  DWORD type = REG_EXPAND_SZ;
  std::wstring before;
};

int runDownloads(const check::Setup& setup, check::Log& log, check::Record& record) {
  const std::wstring folder = setup.work + L"\\Downloads";
  ::CreateDirectoryW(folder.c_str(), nullptr);
  DownloadsFolder downloads(folder);
  check::writeFile(folder + L"\\report.pdf", "kept\n");
  const std::string base = check::utf8(folder);
  HANDLE go = scriptEvent("go");
  // Each end waits until the check has seen its balloon (Wine shows one a moment after it is
  // asked for, and a newer one takes its place).
  const std::vector<std::string> announced = {base + "\\report (1).pdf", base + "\\report (2).pdf",
                                              "_con.txt：磁盘空间不足", base + "\\report (3).pdf"};
  check::writeFile(setup.work + L"\\script.txt",
                   "await go\n"
                   "download report.pdf http://127.0.0.1:9/files/report.pdf\n"
                   "download report.pdf http://127.0.0.1:9/files/report.pdf?again\n"
                   "download ..\\..\\Windows\\con.txt http://127.0.0.1:9/c\n"
                   "download-end completed\n"
                   "await seen0\n"
                   "download-end completed\n"
                   "await seen1\n"
                   "download-end interrupted 3\n"
                   "await seen2\n"
                   "download report.pdf http://127.0.0.1:9/late\n"
                   "download-end completed\n"
                   "await seen3\n"
                   // The name of the one that failed, which left no file, is free again.
                   "download con.txt http://127.0.0.1:9/c2\n"
                   "message morvex://app/ {\"id\":9,\"call\":\"morvex.WindowService.Close\"}\n");
  std::vector<HANDLE> seen;
  for (size_t i = 0; i < announced.size(); ++i)
    seen.push_back(scriptEvent("seen" + std::to_string(i)));
  Host host(setup, log);
  if (!log.expect(host.start(), "the host starts")) return 0;
  if (!host.waitForWindow(30000)) return 0;
  ::SetEvent(go);

  // The tray says where each one went, or why it failed.
  for (size_t i = 0; i < announced.size(); ++i) {
    std::vector<std::string> texts;
    const bool shown = check::waitFor(
        [&] {
          texts = balloonTexts();
          return std::any_of(texts.begin(), texts.end(), [&](const std::string& text) {
            return lower(text).find(lower(announced[i])) != std::string::npos;
          });
        },
        10000);
    log.expect(shown, "a balloon says " + announced[i] + ": " + joined(texts));
    ::SetEvent(seen[i]);
  }
  check::waitFor([&] { return record.has("script-done") || record.has("webview-closed"); }, 10000);

  struct Saved {
    const char* line;  // the record's line up to the path
    std::string path;
    const char* what;
  } saved[] = {
      {"download report.pdf path ", base + "\\report (1).pdf",
       "a download takes the next free name beside an existing file"},
      {"download report.pdf path ", base + "\\report (2).pdf",
       "a second one under way at once does not take the first one's name"},
      {"download ..\\..\\Windows\\con.txt path ", base + "\\_con.txt",
       "a suggested path loses its folders, and a device name gets a '_'"},
      {"download report.pdf path ", base + "\\report (3).pdf",
       "a later one passes the files the earlier ones wrote"},
      {"download con.txt path ", base + "\\_con.txt",
       "the name of a download that ended without a file is free again"},
  };
  std::vector<std::string> started;
  for (const auto& line : record.all())
    if (line.rfind("download ", 0) == 0) started.push_back(line);
  for (size_t i = 0; i < std::size(saved); ++i) {
    const std::string expected = saved[i].line + saved[i].path + " handled 1 cancel 0";
    const std::string got = i < started.size() ? started[i] : "(none)";
    log.expect(lower(got) == lower(expected),
               std::string(saved[i].what) + ": " + got + " (expected " + expected + ")");
  }
  log.expect(check::readFile(folder + L"\\report.pdf") == "kept\n",
             "the file that was there is untouched");
  for (const char* name : {"report (1).pdf", "report (2).pdf", "report (3).pdf"})
    log.expect(check::readFile(folder + L"\\" + check::wide(name))
                       .rfind("downloaded from http://127.0.0.1:9/", 0) == 0,
               std::string(name) + " holds its download");

  const long status = host.waitForExit(20000);
  log.expect(status == 0, "the host closes and exits 0: " + std::to_string(status));
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const auto setup = check::begin(argc, argv);
  if (!setup) return 2;
  check::Log log(setup->work);
  if (!check::prepareHost(*setup, log, kServer)) return log.finish();
  check::Record record(setup->work + L"\\record.txt");
  if (setup->scenario == L"requests")
    runRequests(*setup, log, record);
  else if (setup->scenario == L"downloads")
    runDownloads(*setup, log, record);
  else if (setup->scenario == L"redirect")
    runRedirect(*setup, log, record);
  else
    log.expect(false, "a known scenario");
  check::noteUnplayed(record, log);
  return log.finish();
}
