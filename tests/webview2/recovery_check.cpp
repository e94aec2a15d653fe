// Drives the real morvex.exe under Wine, through the real WebView2Loader.dll and the stand-in
// runtime, for how its page comes back and follows the person's settings:
// recovery_check WORK SCENARIO BIN STANDIN FAKE_AGENT. Each run of the host is in a folder of
// its own under WORK (its record, script and standard error), from a copy of BIN's morvex.exe
// and WebView2Loader.dll with FAKE_AGENT beside them as morvex-agent.exe.
// Scenarios (each one test; README.md says what each proves):
//   crash         renderer crashes (a reload, none that re-sends a form, none past the budget,
//                 the start page where a form's address only takes the form) and a lost
//                 browser process (a new environment and view; a run's end once it keeps
//                 ending)
//   colour        the page's colour scheme at start (light, dark) and after WM_SETTINGCHANGE
//   language TAG  the language handed to the environment is TAG (the test sets Wine's LANG:
//                 Wine takes the display language from the environment it was started in, so
//                 each language is a Wine start of its own)
//   retry         a failed start page tried again on schedule, and not once the page went
//                 elsewhere meanwhile; loads after the first (a retry, a crash's reload, the
//                 page's own) leave a hidden window hidden and a window behind another behind
// clang-format off
#include "check.h"  // windows.h, which shellapi.h needs before it
#include <shellapi.h>
// clang-format on
#include <algorithm>
#include <string>
#include <vector>

namespace {

constexpr char kServer[] = "http://127.0.0.1:9";
constexpr char kStart[] = "http://127.0.0.1:9/";
constexpr wchar_t kPersonalize[] =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";

// One run of the host with its own folder (named `name`, under the test's) and script.
class Run : public check::HostRun {
 public:
  Run(const check::Setup& setup, check::Log& log, const std::wstring& name,
      const std::string& script)
      : HostRun(setup, log, setup.work + L"\\" + name) {
    check::writeFile(folder + L"\\script.txt", script);
  }
};

// The lines of the record from the step `step` (its `occurrence`th, from 1) up to the next step.
std::vector<std::string> afterStep(const std::vector<std::string>& all, const std::string& step,
                                   int occurrence) {
  std::vector<std::string> out;
  int seen = 0;
  bool in = false;
  for (const auto& line : all) {
    if (line.rfind("step ", 0) == 0) {
      if (in) break;
      if (line == "step " + step && ++seen == occurrence) in = true;
      continue;
    }
    if (in) out.push_back(line);
  }
  return out;
}

int countStarting(const std::vector<std::string>& lines, const std::string& prefix) {
  return static_cast<int>(std::count_if(lines.begin(), lines.end(), [&](const std::string& line) {
    return line.rfind(prefix, 0) == 0;
  }));
}

std::string joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& line : lines) out += "[" + line + "]";
  return out;
}

// --- crashes -----------------------------------------------------------------------------------

void runCrash(const check::Setup& setup, check::Log& log) {
  const std::string form = std::string(kServer) + "/apply";
  Run run(setup, log, L"crash",
          "crash render\n"
          "sleep 500\n"
          "crash gpu\n"
          "sleep 500\n"
          "page-navigate " +
              form +
              " POST\n"
              "sleep 500\n"
              "crash render\n"
              "sleep 500\n"
              "crash render\n"
              "sleep 500\n"
              "crash render\n"
              "sleep 500\n"
              "crash browser\n");
  if (!log.expect(run.start(), "the host starts")) return;
  const bool remade =
      run.waitForLines("controller ", 2, 30000) &&
      check::waitFor([&] { return run.record.count("navigation-completed") >= 6; }, 10000);
  const std::vector<std::string> all = run.record.all();

  const auto first = afterStep(all, "crash render", 1);
  log.expect(countStarting(first, "reload ") == 1 && first.size() > 0 &&
                 first[0] == std::string("reload ") + kStart &&
                 countStarting(first, "navigate ") == 0,
             "a crash of a page a plain request brought gives one reload of it: " + joined(first));

  const auto gpu = afterStep(all, "crash gpu", 1);
  log.expect(countStarting(gpu, "reload ") == 0 && countStarting(gpu, "navigate ") == 0,
             "the GPU process's end gives no reload: " + joined(gpu));

  const auto posted = afterStep(all, "page-navigate " + form + " POST", 1);
  log.expect(countStarting(posted, "request " + form + " method POST") == 1,
             "the form's page came by POST: " + joined(posted));

  const auto second = afterStep(all, "crash render", 2);
  log.expect(countStarting(second, "reload ") == 0,
             "a crash of a form's page gives no reload (it "
             "would post the form again): " +
                 joined(second));
  log.expect(countStarting(second, "navigate " + form) == 1 &&
                 countStarting(second, "request " + form) >= 1 &&
                 countStarting(second, "request " + form + " method") == 0,
             "its address is loaded afresh, once, without the form: " + joined(second));

  const auto third = afterStep(all, "crash render", 3);
  log.expect(countStarting(third, "reload " + form) == 1,
             "the third crash in a minute still gives a reload: " + joined(third));
  const auto fourth = afterStep(all, "crash render", 4);
  log.expect(countStarting(fourth, "reload ") == 0 && countStarting(fourth, "navigate ") == 0,
             "a fourth crash within the minute gives none: " + joined(fourth));

  // A lost browser: a new environment, its view, and the page shown then in it.
  log.expect(remade, "after the browser process was lost a second controller was made");
  const auto lost = afterStep(all, "crash browser", 1);
  std::vector<std::string> wanted = {"environment ", "controller-closed", "controller ",
                                     "navigate " + form, "navigation-completed"};
  size_t at = 0;
  for (const auto& line : lost)
    if (at < wanted.size() && line.rfind(wanted[at], 0) == 0) ++at;
  log.expect(at == wanted.size(),
             "the old view is closed, a new environment and view are made and the page shown "
             "comes back in it: " +
                 joined(lost));
  log.expect(run.record.count("environment ") == 2,
             "two environments in all: " + std::to_string(run.record.count("environment ")));
  log.expect(run.running(), "the host still runs");
  HWND window = ::FindWindowW(check::kHostWindowClass, nullptr);
  log.expect(window && ::IsWindowVisible(window), "its window is still shown");
  if (!remade || at != wanted.size()) run.explain();
}

// A form's address that answers a plain load with a client error only takes the form: after a
// crash there, the start page comes instead.
void runCrashOnFormOnly(const check::Setup& setup, check::Log& log) {
  const std::string pay = std::string(kServer) + "/pay";
  Run run(setup, log, L"form-only",
          "page-navigate " + pay +
              " POST\n"
              "sleep 500\n"
              "answer " +
              pay +
              " 405\n"
              "crash render\n"
              "sleep 1000\n");
  if (!log.expect(run.start(), "the host starts")) return;
  run.waitForLine("script-done", 30000);
  const auto all = run.record.all();
  const auto crashed = afterStep(all, "crash render", 1);
  std::vector<std::string> wanted = {"navigate " + pay, "request " + pay, "navigation-completed",
                                     std::string("navigate ") + kStart};
  size_t at = 0;
  for (const auto& line : crashed)
    if (at < wanted.size() && line.rfind(wanted[at], 0) == 0) ++at;
  log.expect(at == wanted.size() && countStarting(crashed, "reload ") == 0 &&
                 countStarting(crashed, "navigate ") == 2,
             "after a crash on a form's page whose plain load is answered 405, the start page "
             "is loaded: " +
                 joined(crashed));
}

// A browser process that keeps ending: it is made again three times within the minute, and the
// fourth time the run ends with status 1 and the dated line, rather than loop.
void runBrowserKeepsEnding(const check::Setup& setup, check::Log& log) {
  Run run(setup, log, L"browser-ends",
          "crash browser\n"
          "crash browser\n"
          "crash browser\n"
          "crash browser\n");
  if (!log.expect(run.start(), "the host starts")) return;
  check::waitFor([&] { return !run.running() || run.record.count("environment ") > 4; }, 30000);
  const long status = run.waitForExit(5000);
  log.expect(run.record.count("environment ") == 4,
             "three browsers are made again after the first, no more: " +
                 std::to_string(run.record.count("environment ")) + " environments");
  const std::string text = run.stderrText();
  log.expect(
      status == 1 && text.find("the web view's browser process keeps ending") != std::string::npos,
      "the fourth end within the minute ends the run with status 1 and its line: status " +
          std::to_string(status) + ", " + text);
}

// --- colour scheme -----------------------------------------------------------------------------

// Sets (or with a negative value removes) HKCU's AppsUseLightTheme.
void setAppsLight(int value) {
  HKEY key = nullptr;
  if (::RegCreateKeyExW(HKEY_CURRENT_USER, kPersonalize, 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                        &key, nullptr) != ERROR_SUCCESS)
    return;
  if (value < 0) {
    ::RegDeleteValueW(key, L"AppsUseLightTheme");
  } else {
    const DWORD data = static_cast<DWORD>(value);
    ::RegSetValueExW(key, L"AppsUseLightTheme", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&data),
                     sizeof data);
  }
  ::RegCloseKey(key);
}

bool settingChanged(HWND window, const wchar_t* area) {
  DWORD_PTR result = 0;
  return ::SendMessageTimeoutW(window, WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(area),
                               SMTO_ABORTIFHUNG, 5000, &result) != 0;
}

void runColour(const check::Setup& setup, check::Log& log) {
  {
    setAppsLight(1);
    Run run(setup, log, L"light", "");
    if (!log.expect(run.start(), "the host starts")) return;
    HWND window = run.shownWindow(30000);
    if (!log.expect(window != nullptr, "its window is shown")) return run.explain();
    run.waitForLine("colour-scheme ", 5000);
    log.expect(
        run.record.find("colour-scheme ") == "colour-scheme light",
        "with AppsUseLightTheme 1 the page prefers light: " + run.record.find("colour-scheme "));
    setAppsLight(0);
    // Another setting's change leaves the scheme alone.
    settingChanged(window, L"intl");
    log.expect(run.record.count("colour-scheme ") == 1,
               "a change of another setting (intl) sets no scheme");
    log.expect(
        settingChanged(window, L"ImmersiveColorSet") && run.waitForLine("colour-scheme dark", 5000),
        "after AppsUseLightTheme 0 and WM_SETTINGCHANGE \"ImmersiveColorSet\" the page "
        "prefers dark");
  }
  {
    setAppsLight(0);
    Run run(setup, log, L"dark", "");
    if (!log.expect(run.start(), "the host starts")) return;
    if (!log.expect(run.shownWindow(30000) != nullptr, "its window is shown")) return run.explain();
    run.waitForLine("colour-scheme ", 5000);
    log.expect(run.record.find("colour-scheme ") == "colour-scheme dark",
               "with AppsUseLightTheme 0 the page prefers dark from the start: " +
                   run.record.find("colour-scheme "));
  }
  setAppsLight(-1);
}

// --- language ----------------------------------------------------------------------------------

void runLanguage(const check::Setup& setup, check::Log& log, const std::string& tag) {
  wchar_t lang[256] = L"";
  ::GetEnvironmentVariableW(L"LANG", lang, 256);
  Run run(setup, log, check::wide(tag), "");
  if (!log.expect(run.start(), "the host starts")) return;
  run.waitForLine("option language ", 30000);
  log.expect(run.record.find("option language ") == "option language " + tag,
             "under LANG=" + check::utf8(lang) + " the environment's language is " + tag + ": " +
                 run.record.find("option language "));
}

// --- load retry --------------------------------------------------------------------------------

// When the `count`th line equal to `line` appeared (GetTickCount64), or 0 within `milliseconds`.
ULONGLONG whenLine(Run& run, const std::string& line, int count, DWORD milliseconds) {
  ULONGLONG when = 0;
  check::waitFor(
      [&] {
        const auto all = run.record.all();
        if (std::count(all.begin(), all.end(), line) >= count) when = ::GetTickCount64();
        return when != 0 || !run.running();
      },
      milliseconds);
  return when;
}

void runRetry(const check::Setup& setup, check::Log& log) {
  const std::string navigate = std::string("navigate ") + kStart;
  {
    // The web service is down for the first load and the first try.
    Run run(setup, log, L"down", std::string("fail ") + kStart + " 2\n");
    if (!log.expect(run.start(), "the host starts")) return;
    const ULONGLONG failed =
        whenLine(run, "navigation-completed 1 window-visible 0 failed 12", 1, 30000);
    if (!log.expect(failed != 0, "the first load fails (the service cannot be reached)"))
      return run.explain();
    const ULONGLONG first = whenLine(run, navigate, 2, 12000);
    log.expect(first != 0 && first - failed >= 4500 && first - failed <= 7500,
               "it is tried again after 5 s: after " + std::to_string(first - failed) + " ms");
    const ULONGLONG second = whenLine(run, navigate, 3, 16000);
    log.expect(
        second != 0 && second - first >= 9500 && second - first <= 12500,
        "and again 10 s after the failed try: after " + std::to_string(second - first) + " ms");
    run.waitForLine("navigation-completed 3", 5000);
    log.expect(run.record.has("navigation-completed 3 window-visible 1") &&
                   !run.record.has("navigation-completed 3 window-visible 1 failed"),
               "the third load succeeds, and the window shows: " +
                   run.record.find("navigation-completed 3"));
    if (!first || !second) run.explain();
  }
  {
    // Meanwhile the page goes elsewhere (which cannot be reached either): that load is left
    // as it is, not replaced by a try of the start page.
    const std::string other = std::string(kServer) + "/other";
    Run run(setup, log, L"elsewhere",
            std::string("fail ") + kStart + " 5\nfail " + other + " 5\nsleep 1000\npage-navigate " +
                other + "\n");
    if (!log.expect(run.start(), "the host starts")) return;
    const ULONGLONG failed =
        whenLine(run, "navigation-completed 1 window-visible 0 failed 12", 1, 30000);
    if (!log.expect(failed != 0, "the first load fails")) return run.explain();
    run.waitForLine("script-done", 5000);
    const ULONGLONG again = whenLine(run, navigate, 2, 8000);
    log.expect(again == 0 && run.record.has("request " + other) &&
                   run.record.count("navigation-completed") == 2,
               "once the page went to " + other +
                   " meanwhile, the start page is not tried "
                   "again within 8 s");
  }
}

// --- loads after the first ----------------------------------------------------------------------

// A window of the check's own, brought to the foreground.
HWND foregroundWindowOfOurOwn() {
  WNDCLASSW windowClass{};
  windowClass.lpfnWndProc = ::DefWindowProcW;
  windowClass.hInstance = ::GetModuleHandleW(nullptr);
  windowClass.lpszClassName = L"recovery_check";
  ::RegisterClassW(&windowClass);
  HWND own = ::CreateWindowExW(0, L"recovery_check", L"recovery check", WS_OVERLAPPEDWINDOW, 0, 0,
                               300, 200, nullptr, nullptr, windowClass.hInstance, nullptr);
  ::ShowWindow(own, SW_SHOW);
  ::SetForegroundWindow(own);
  check::waitFor([&] { return ::GetForegroundWindow() == own; }, 5000);
  return own;
}

// Only the first load shows the window. While it is hidden (the page's Hide), a load retry, a
// crash's reload and the page's own navigation leave it hidden; once it is shown again and
// another window is in front, the page's navigation does not bring it forward. Each step is
// followed by a call the bridge answers at once: by its answer the load before has been
// handled.
void runLoadsAfterTheFirst(const check::Setup& setup, check::Log& log) {
  const std::string next = std::string(kServer) + "/next";
  HANDLE retried = ::CreateEventW(nullptr, TRUE, FALSE, L"morvex-standin-retried");
  HANDLE behind = ::CreateEventW(nullptr, TRUE, FALSE, L"morvex-standin-behind");
  Run run(setup, log, L"hidden",
          std::string("fail ") + kStart +
              " 1\n"
              "message morvex://app/ {\"id\":1,\"call\":\"morvex.WindowService.Hide\"}\n"
              "await retried\n"
              "crash render\n"
              "sleep 300\n"
              "page-navigate " +
              next +
              "\n"
              "sleep 300\n"
              "message morvex://app/ {\"id\":2,\"call\":\"morvex.WindowService.Nothing\"}\n"
              "await behind\n"
              "page-navigate " +
              kStart +
              "\n"
              "sleep 300\n"
              "message morvex://app/ {\"id\":3,\"call\":\"morvex.WindowService.Nothing\"}\n");
  if (!log.expect(run.start(), "the host starts")) return;
  // The first load (which failed) shows the window; the page hides it at once.
  HWND window = nullptr;
  const bool hidden = run.waitForLine("posted-json {\"id\":1", 30000) &&
                      check::waitFor(
                          [&] {
                            window = ::FindWindowW(check::kHostWindowClass, nullptr);
                            return window && !::IsWindowVisible(window);
                          },
                          5000);
  if (!log.expect(hidden, "the page's Hide hides the window")) return run.explain();
  // The retry comes 5 s after the failure.
  log.expect(run.waitForLine("navigation-completed 2 ", 15000), "the start page is tried again");
  ::SetEvent(retried);
  const bool answered = run.waitForLine("posted-json {\"id\":2", 15000);
  log.expect(answered && run.record.has("reload "), "the crash reloads the page");
  for (const char* load :
       {"navigation-completed 3 window-visible 0", "navigation-completed 4 window-visible 0"})
    log.expect(run.record.has(load), std::string("the window stays hidden through the load "
                                                 "before: ") +
                                         run.record.find(std::string(load).substr(0, 23)));
  log.expect(answered && !::IsWindowVisible(window),
             "after the retry, the crash's reload and the page's own navigation the window is "
             "still hidden");

  // Shown again by the tray; another window comes to the front.
  if (HWND tray = ::FindWindowW(L"morvex.tray", nullptr))
    ::PostMessageW(tray, WM_APP + 1, 0, MAKELPARAM(NIN_SELECT, 1));
  log.expect(check::waitFor([&] { return ::IsWindowVisible(window) != FALSE; }, 5000),
             "a click on the tray icon shows the window");
  HWND own = foregroundWindowOfOurOwn();
  const bool ownInFront = ::GetForegroundWindow() == own;
  log.expect(ownInFront, "another window comes to the front");
  ::SetEvent(behind);
  log.expect(run.waitForLine("posted-json {\"id\":3", 15000) &&
                 run.record.has("request " + std::string(kStart)),
             "the page goes to the start page again");
  HWND front = ::GetForegroundWindow();
  wchar_t frontClass[64] = L"";
  if (front) ::GetClassNameW(front, frontClass, static_cast<int>(std::size(frontClass)));
  log.expect(ownInFront && front == own,
             "the page's navigation leaves the other window in front: in front is " +
                 (front ? check::utf8(frontClass) : std::string("no window")));
  ::DestroyWindow(own);
  if (!answered) run.explain();
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const auto setup = check::begin(argc, argv);
  if (!setup) return 2;
  check::Log log(setup->work);
  if (!check::prepareHost(*setup, log, kServer)) return log.finish();
  if (setup->scenario == L"crash") {
    runCrash(*setup, log);
    runCrashOnFormOnly(*setup, log);
    runBrowserKeepsEnding(*setup, log);
  } else if (setup->scenario == L"colour") {
    runColour(*setup, log);
  } else if (setup->scenario == L"language" && !setup->more.empty()) {
    runLanguage(*setup, log, check::utf8(setup->more[0]));
  } else if (setup->scenario == L"retry") {
    runRetry(*setup, log);
    runLoadsAfterTheFirst(*setup, log);
  } else {
    log.expect(false, "a known scenario");
  }
  return log.finish();
}
