// The WebView2 shell's pieces that need no web view: the main window's placement for a work
// area and a scale, the in-app origin's addresses, the bridge's messages, the tray icon's
// messages in both layouts, and the runtime's version floor.
#include <gtest/gtest.h>

#include "shell/webview2/desktop/taskbar_theme.h"
#include "shell/webview2/desktop/tray_events.h"
#include "shell/webview2/page/new_windows.h"
#include "shell/webview2/window/address.h"
#include "shell/webview2/window/message.h"
#include "shell/webview2/window/placement.h"
#include "shell/webview2/window/runtime_version.h"

namespace {

using namespace shell::webview2;

struct PlacementCase {
  const char* name;
  unsigned dpi;
  Box workArea;
  bool centre;
  Box at;
  Box expected;
};

class Placement : public testing::TestWithParam<PlacementCase> {};

TEST_P(Placement, OuterBox) {
  const auto& c = GetParam();
  EXPECT_EQ(placeOuter(1180, 760, c.dpi, c.workArea, c.centre, c.at), c.expected)
      << "work area " << c.workArea.left << "," << c.workArea.top << " " << c.workArea.width()
      << "x" << c.workArea.height() << " at " << c.dpi << " dpi";
}

INSTANTIATE_TEST_SUITE_P(
    MainWindow, Placement,
    testing::Values(
        // 1920x1080 with a 40-pixel taskbar at the bottom.
        PlacementCase{"full_hd", 96, {0, 0, 1920, 1040}, true, {}, {370, 140, 1550, 900}},
        // 150%: 1770x1140 is taller than the work area, so the height is the work area's.
        PlacementCase{"full_hd_150", 144, {0, 0, 1920, 1040}, true, {}, {75, 0, 1845, 1040}},
        // 125% rounds 1180*1.25=1475, 760*1.25=950.
        PlacementCase{"qhd_125", 120, {0, 0, 2560, 1400}, true, {}, {542, 225, 2017, 1175}},
        // Wine's virtual desktop of 1024x600: as large as the work area.
        PlacementCase{"small_screen", 96, {0, 0, 1024, 600}, true, {}, {0, 0, 1024, 600}},
        // A second monitor left of the first, its taskbar on top.
        PlacementCase{"left_monitor", 96, {-1280, 40, 0, 1024}, true, {}, {-1230, 152, -50, 912}},
        // Not centred, and it fits: the top left stays.
        PlacementCase{"kept", 96, {0, 0, 1920, 1040}, false, {10, 20, 30, 40}, {10, 20, 1190, 780}},
        // Not centred, but too small: centred all the same, so the title bar stays in reach.
        PlacementCase{"too_small_uncentred",
                      96,
                      {0, 0, 1000, 700},
                      false,
                      {300, 300, 310, 310},
                      {0, 0, 1000, 700}},
        // An unknown scale counts as 100%.
        PlacementCase{"dpi_unknown", 0, {0, 0, 1920, 1040}, true, {}, {370, 140, 1550, 900}}),
    [](const testing::TestParamInfo<PlacementCase>& info) { return std::string(info.param.name); });

TEST(InAppAddress, OriginCheck) {
  const struct {
    const char* address;
    bool inApp;
  } cases[] = {
      {"morvex://app/", true},
      {"morvex://app", true},
      {"MORVEX://APP/index.html?x=1#top", true},
      {"morvex://app/_shell/runtime.js", true},
      {"morvex://app.example.com/", false},
      {"morvex://app:8080/", false},
      {"morvex://user@app/", false},
      {"morvex://ap/", false},
      {"morvex://apps/", false},
      {"morvex:app", false},
      {"morvex:/app/", false},
      {"https://app/", false},
      {"http://127.0.0.1:8080/", false},
      {"https://evil.example/morvex://app/", false},
      {"about:blank", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(isInAppOrigin(c.address), c.inApp) << c.address;
}

TEST(InAppAddress, StartPage) {
  EXPECT_EQ(resolveStartPage("http://127.0.0.1:8080"), "http://127.0.0.1:8080");
  EXPECT_EQ(resolveStartPage("https://www.morvex.cn/x"), "https://www.morvex.cn/x");
  EXPECT_EQ(resolveStartPage("index.html"), "morvex://app/index.html");
  EXPECT_EQ(resolveStartPage("/index.html"), "morvex://app/index.html");
  EXPECT_EQ(resolveStartPage(""), "morvex://app/");
}

TEST(InAppAddress, RequestPathAndOrigin) {
  EXPECT_EQ(requestPath("morvex://app"), "/");
  EXPECT_EQ(requestPath("morvex://app/"), "/");
  EXPECT_EQ(requestPath("morvex://app?a=1"), "/?a=1");
  EXPECT_EQ(requestPath("morvex://app/_shell/runtime.js?v=2#x"), "/_shell/runtime.js?v=2");
  EXPECT_EQ(originOf("http://127.0.0.1:8080/client/session"), "http://127.0.0.1:8080");
  EXPECT_EQ(originOf("HTTPS://User@WWW.Morvex.CN/x"), "https://www.morvex.cn");
  EXPECT_EQ(originOf("about:blank"), "");
}

TEST(NewWindows, Routes) {
  // The core's site rule on the addresses as the system reads them.
  shell::core::ServiceSite site(addressParts("http://127.0.0.1:8080"));
  site.add(addressParts("https://www.morvex.cn/start"));
  const struct {
    const char* address;
    NewWindowRoute route;
  } cases[] = {
      {"http://127.0.0.1:8080/tasks/7", NewWindowRoute::InPlace},
      {"https://pay.morvex.cn/confirm", NewWindowRoute::InPlace},
      {"HTTPS://MORVEX.CN", NewWindowRoute::InPlace},
      {"morvex://app/", NewWindowRoute::InPlace},
      // An IP address is a site of its own, port included.
      {"http://127.0.0.1:9090/other-port", NewWindowRoute::Browser},
      {"https://www.example.com/help", NewWindowRoute::Browser},
      {"http://127.0.0.2:8080/", NewWindowRoute::Browser},
      {"http://www.morvex.cn/", NewWindowRoute::Browser},
      {"https://morvex.com.cn/", NewWindowRoute::Browser},
      // Hosts that merely contain, or are contained in, the service's.
      {"http://27.0.0.1:8080/", NewWindowRoute::Browser},
      {"http://127.0.0.1.example.com/", NewWindowRoute::Browser},
      {"https://morvex.cn.example.com/", NewWindowRoute::Browser},
      {"file:///C:/Windows/win.ini", NewWindowRoute::Refused},
      {"javascript:alert(1)", NewWindowRoute::Refused},
      {"mailto:a@example.com", NewWindowRoute::Refused},
      {"http:foo", NewWindowRoute::Refused},
      {"", NewWindowRoute::Refused},
  };
  for (const auto& c : cases) EXPECT_EQ(newWindowRoute(c.address, site), c.route) << c.address;
  EXPECT_EQ(newWindowRoute("https://[::1]/x",
                           shell::core::ServiceSite(addressParts("https://[::1]:443"))),
            NewWindowRoute::InPlace);
  EXPECT_EQ(newWindowRoute("https://a.github.io/",
                           shell::core::ServiceSite(addressParts("https://b.github.io"))),
            NewWindowRoute::Browser);
}

TEST(NewWindows, AddressParts) {
  const struct {
    const char* address;
    shell::core::AddressParts parts;
  } cases[] = {
      {"HTTPS://User@WWW.Morvex.CN:8443/x?y#z", {"https", "www.morvex.cn", 8443}},
      {"http://127.0.0.1:80/", {"http", "127.0.0.1", -1}},
      {"http://[::1]:8080/", {"http", "::1", 8080}},
      {"https://www.xn--2osw19g.xn--fiqs8s/", {"https", "www.墨芮.中国", -1}},
      {"morvex://app/index.html", {"morvex", "app", -1}},
      {"about:blank", {"about", "", -1}},
      {"not an address", {"", "", -1}},
  };
  for (const auto& c : cases) {
    const shell::core::AddressParts parts = addressParts(c.address);
    EXPECT_EQ(parts.scheme, c.parts.scheme) << c.address;
    EXPECT_EQ(parts.host, c.parts.host) << c.address;
    EXPECT_EQ(parts.port, c.parts.port) << c.address;
  }
}

TEST(BridgeMessage, Calls) {
  auto m = parseBridgeMessage(R"({"id": 7, "call": "morvex.WindowService.Close"})");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->id, 7);
  EXPECT_EQ(m->call, "morvex.WindowService.Close");
  EXPECT_FALSE(m->move);

  m = parseBridgeMessage(
      " {\"call\":\"a.\\u0042\\n\\\"c\\ud83d\\ude00\",\"id\":9007199254740991,\"x\":[1]} ");
  EXPECT_FALSE(m) << "a nested value makes the message unreadable";

  m = parseBridgeMessage(
      "{\"call\":\"a.\\u0042\\\"\\ud83d\\ude00\",\"id\":9007199254740991,\"x\":null}");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->id, 9007199254740991LL);
  EXPECT_EQ(m->call, "a.B\"\xf0\x9f\x98\x80");

  m = parseBridgeMessage(R"({"move": true})");
  ASSERT_TRUE(m);
  EXPECT_TRUE(m->move);
}

TEST(BridgeMessage, Refused) {
  const char* refused[] = {
      "",
      "null",
      "\"morvex.WindowService.Close\"",
      "[7, \"morvex.WindowService.Close\"]",
      R"({"id": 7})",
      R"({"call": "morvex.WindowService.Close"})",
      R"({"id": "7", "call": "morvex.WindowService.Close"})",
      R"({"id": 7.5, "call": "morvex.WindowService.Close"})",
      R"({"id": 1e300, "call": "morvex.WindowService.Close"})",
      R"({"id": 7, "call": ""})",
      R"({"id": 7, "call": 1})",
      R"({"id": 7, "call": "x"} trailing)",
      R"({"id": 7, "call": "x",})",
      R"({"id": 7 "call": "x"})",
      R"({"id": 7, "call": "\ud800"})",
      "{\"id\": 7, \"call\": \"a\x01\"}",
      R"({"move": false})",
      R"({"move": 1})",
  };
  for (const char* json : refused) EXPECT_FALSE(parseBridgeMessage(json)) << json;
}

TEST(BridgeMessage, Answers) {
  EXPECT_EQ(answerJson(7), R"({"id":7})");
  EXPECT_EQ(answerJson(-3, "unknown operation: a\"b\\c\n"),
            R"({"id":-3,"error":"unknown operation: a\"b\\c\u000a"})");
}

TEST(TrayMessages, VersionFourAndOldLayouts) {
  const struct {
    const char* name;
    WPARAM wParam;
    LPARAM lParam;
    TrayEvent::Kind kind;
    bool anchored;
    POINT anchor;
  } cases[] = {
      // Version 4: event in the low word, icon id in the high word, anchor in wParam.
      {"v4 select",
       MAKEWPARAM(800, 1050),
       MAKELPARAM(NIN_SELECT, 1),
       TrayEvent::Click,
       true,
       {800, 1050}},
      {"v4 key select",
       MAKEWPARAM(5, 6),
       MAKELPARAM(NIN_KEYSELECT, 1),
       TrayEvent::Click,
       true,
       {5, 6}},
      {"v4 context menu",
       MAKEWPARAM(1900, 1060),
       MAKELPARAM(WM_CONTEXTMENU, 1),
       TrayEvent::Menu,
       true,
       {1900, 1060}},
      // A monitor left of the primary one: negative coordinates.
      {"v4 negative anchor",
       MAKEWPARAM(static_cast<WORD>(-100), 10),
       MAKELPARAM(WM_CONTEXTMENU, 1),
       TrayEvent::Menu,
       true,
       {-100, 10}},
      // The plain mouse messages come besides; acting on them too would act twice.
      {"v4 button up", MAKEWPARAM(1, 2), MAKELPARAM(WM_LBUTTONUP, 1), TrayEvent::None, false, {}},
      {"v4 right up", MAKEWPARAM(1, 2), MAKELPARAM(WM_RBUTTONUP, 1), TrayEvent::None, false, {}},
      {"v4 other icon", MAKEWPARAM(1, 2), MAKELPARAM(NIN_SELECT, 2), TrayEvent::None, false, {}},
      // The old layout: the mouse message in lParam, the icon id in wParam.
      {"old left up", 1, WM_LBUTTONUP, TrayEvent::Click, false, {}},
      {"old right up", 1, WM_RBUTTONUP, TrayEvent::Menu, false, {}},
      {"old left down", 1, WM_LBUTTONDOWN, TrayEvent::None, false, {}},
      {"old mouse move", 1, WM_MOUSEMOVE, TrayEvent::None, false, {}},
      {"old other icon", 2, WM_LBUTTONUP, TrayEvent::None, false, {}},
  };
  for (const auto& c : cases) {
    const TrayEvent event = decodeTrayMessage(c.wParam, c.lParam);
    EXPECT_EQ(event.kind, c.kind) << c.name;
    EXPECT_EQ(event.hasAnchor, c.anchored) << c.name;
    if (c.anchored) {
      EXPECT_EQ(event.anchor.x, c.anchor.x) << c.name;
      EXPECT_EQ(event.anchor.y, c.anchor.y) << c.name;
    }
  }
}

// The taskbar's theme from the user's registry, as the tray icon's variant follows it.
TEST(TaskbarTheme, FromTheRegistry) {
  const wchar_t key[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
  const wchar_t name[] = L"SystemUsesLightTheme";
  HKEY personalize = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, key, 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr,
                            &personalize, nullptr),
            ERROR_SUCCESS);
  DWORD before = 0;
  DWORD size = sizeof before;
  const bool hadValue = RegQueryValueExW(personalize, name, nullptr, nullptr,
                                         reinterpret_cast<BYTE*>(&before), &size) == ERROR_SUCCESS;
  auto set = [&](DWORD value) {
    RegSetValueExW(personalize, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                   sizeof value);
  };
  set(1);
  EXPECT_TRUE(taskbarIsLight());
  set(0);
  EXPECT_FALSE(taskbarIsLight());
  // Without the value (before Windows 10's light taskbar) the taskbar is dark.
  RegDeleteValueW(personalize, name);
  EXPECT_FALSE(taskbarIsLight());
  if (hadValue) set(before);

  // The apps' theme, for the title bars: light unless the value says dark.
  const wchar_t apps[] = L"AppsUseLightTheme";
  DWORD appsBefore = 0;
  size = sizeof appsBefore;
  const bool hadApps =
      RegQueryValueExW(personalize, apps, nullptr, nullptr, reinterpret_cast<BYTE*>(&appsBefore),
                       &size) == ERROR_SUCCESS;
  const DWORD darkApps = 0;
  RegSetValueExW(personalize, apps, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&darkApps),
                 sizeof darkApps);
  EXPECT_FALSE(appsAreLight());
  RegDeleteValueW(personalize, apps);
  EXPECT_TRUE(appsAreLight());
  if (hadApps)
    RegSetValueExW(personalize, apps, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&appsBefore),
                   sizeof appsBefore);
  RegCloseKey(personalize);

  EXPECT_TRUE(isColourSetChange(reinterpret_cast<LPARAM>(L"ImmersiveColorSet")));
  EXPECT_FALSE(isColourSetChange(reinterpret_cast<LPARAM>(L"intl")));
  EXPECT_FALSE(isColourSetChange(0));
}

TEST(RuntimeVersion, Floor) {
  EXPECT_EQ(runtimeMajorVersion("131.0.2903.40"), 131);
  EXPECT_EQ(runtimeMajorVersion("110.0.1587.40 beta"), 110);
  EXPECT_EQ(runtimeMajorVersion("abc"), std::nullopt);
  EXPECT_EQ(runtimeMajorVersion("131"), std::nullopt);

  EXPECT_EQ(runtimeProblem(true, "131.0.2903.40"), std::nullopt);
  EXPECT_EQ(runtimeProblem(true, "110.0.1587.40"), std::nullopt);
  EXPECT_EQ(runtimeProblem(true, "120.0.2210.91 dev"), std::nullopt);

  const auto missing = runtimeProblem(false, "");
  ASSERT_TRUE(missing);
  EXPECT_NE(missing->find("WebView2 Runtime is not installed"), std::string::npos) << *missing;
  EXPECT_NE(missing->find(kRuntimeDownload), std::string::npos) << *missing;

  const auto old = runtimeProblem(true, "109.0.1518.78");
  ASSERT_TRUE(old);
  EXPECT_NE(old->find("109.0.1518.78 is too old (110 or later"), std::string::npos) << *old;
  EXPECT_NE(old->find(kRuntimeDownload), std::string::npos) << *old;

  const auto unreadable = runtimeProblem(true, "weird");
  ASSERT_TRUE(unreadable);
  EXPECT_NE(unreadable->find(kRuntimeDownload), std::string::npos) << *unreadable;
}

// The message box of a failed start: each runtime problem offers the download page, a missing
// loader asks for the program to be installed again.
TEST(RuntimeVersion, StartFailureBox) {
  for (const auto& problem : {runtimeProblem(false, ""), runtimeProblem(true, "109.0.1518.78"),
                              runtimeProblem(true, "weird")}) {
    ASSERT_TRUE(problem);
    const StartFailureText box = startFailureText(*problem);
    EXPECT_TRUE(box.offersDownload) << *problem;
    EXPECT_NE(box.text.find("Microsoft Edge WebView2 运行时"), std::string::npos) << box.text;
    EXPECT_NE(box.text.find("需要 110 或更新的版本"), std::string::npos) << box.text;
    EXPECT_NE(box.text.find("现在打开微软的下载页面吗？"), std::string::npos) << box.text;
  }
  const StartFailureText loader = startFailureText(loaderProblem("C:\\morvex\\WebView2Loader.dll"));
  EXPECT_FALSE(loader.offersDownload);
  EXPECT_NE(loader.text.find("请重新安装墨芮帮办"), std::string::npos) << loader.text;
}

}  // namespace
