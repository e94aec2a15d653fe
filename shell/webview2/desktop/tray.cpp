#include "shell/webview2/desktop/tray.h"

#include <cwchar>
#include <utility>

#include "shell/core/window/tasks.h"
#include "shell/webview2/desktop/icon.h"
#include "shell/webview2/desktop/notifications.h"
#include "shell/webview2/desktop/taskbar_theme.h"
#include "shell/webview2/desktop/tray_events.h"
#include "shell/webview2/window/text.h"
#include "shell/webview2/window/window_procedure.h"

namespace shell::webview2 {

namespace {

NOTIFYICONDATAW iconData(HWND window) {
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof data;
  data.hWnd = window;
  data.uID = kTrayIconId;
  return data;
}

int smallIconSize(HWND window) {
  const UINT dpi = window ? GetDpiForWindow(window) : 96;
  return MulDiv(GetSystemMetrics(SM_CXSMICON), static_cast<int>(dpi ? dpi : 96), 96);
}

}  // namespace

Tray::Tray(TraySettings settings, core::Tasks& tasks,
           std::function<void(std::uint64_t, bool)> balloonEnded)
    : settings_(std::move(settings)), tasks_(tasks), balloonEndedHeard_(std::move(balloonEnded)) {}

Tray::~Tray() { remove(); }

void Tray::create() {
  if (window_) return;
  taskbarCreated_ = RegisterWindowMessageW(L"TaskbarCreated");
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = windowProcedure<Tray, &Tray::handleMessage>;
  windowClass.hInstance = GetModuleHandleW(nullptr);
  windowClass.lpszClassName = kClassName;
  RegisterClassExW(&windowClass);
  // Top-level and never shown: broadcasts (TaskbarCreated, WM_SETTINGCHANGE) reach it.
  window_ = CreateWindowExW(WS_EX_TOOLWINDOW, kClassName, toWide(settings_.tooltip).c_str(),
                            WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, windowClass.hInstance, this);
  if (!window_) return;

  // Command ids are the entries' places from 1; a separator keeps its place.
  menu_ = CreatePopupMenu();
  UINT command = 0;
  for (const MenuEntry& entry : settings_.menu) {
    ++command;
    if (entry.label.empty())
      AppendMenuW(menu_, MF_SEPARATOR, 0, nullptr);
    else
      AppendMenuW(menu_, MF_STRING, command, toWide(entry.label).c_str());
  }
  light_ = taskbarIsLight();
  icon_ = drawIcon(smallIconSize(window_), !light_);
  added_ = add();
}

// Adds the icon (again, after Explorer's restart) and asks for version 4 of its messages;
// a shell that refuses it sends the old layout, which the window understands as well.
bool Tray::add() {
  NOTIFYICONDATAW data = iconData(window_);
  data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP | NIF_SHOWTIP;
  data.uCallbackMessage = kTrayCallbackMessage;
  data.hIcon = icon_;
  std::wcsncpy(data.szTip, toWide(settings_.tooltip).c_str(), std::size(data.szTip) - 1);
  // A TaskbarCreated that finds the icon still there (a broadcast without a restart) leaves it.
  if (!Shell_NotifyIconW(NIM_ADD, &data) && !Shell_NotifyIconW(NIM_MODIFY, &data)) return false;
  data.uVersion = NOTIFYICON_VERSION_4;
  Shell_NotifyIconW(NIM_SETVERSION, &data);
  return true;
}

void Tray::setIconVariant(bool light) {
  if (light == light_ || !window_) return;
  light_ = light;
  HICON old = icon_;
  icon_ = drawIcon(smallIconSize(window_), !light_);
  NOTIFYICONDATAW data = iconData(window_);
  data.uFlags = NIF_ICON;
  data.hIcon = icon_;
  if (added_) Shell_NotifyIconW(NIM_MODIFY, &data);
  if (old) DestroyIcon(old);
}

bool Tray::showBalloon(std::uint64_t id, const std::string& title, const std::string& text) {
  if (!window_ || !added_ || id == 0) return false;
  NOTIFYICONDATAW data = iconData(window_);
  data.uFlags = 0;
  setBalloonText(data, title, text);
  if (!Shell_NotifyIconW(NIM_MODIFY, &data)) return false;
  // The one shown before is gone now.
  const std::uint64_t before = std::exchange(balloonId_, id);
  balloonShown_ = false;
  if (before && balloonEndedHeard_) balloonEndedHeard_(before, false);
  return true;
}

void Tray::withdrawBalloon(std::uint64_t id) {
  if (id == 0 || id != balloonId_) return;
  if (window_ && added_) {
    NOTIFYICONDATAW data = iconData(window_);
    data.uFlags = 0;
    setBalloonText(data, "", "");
    Shell_NotifyIconW(NIM_MODIFY, &data);
  }
  balloonEnded(false);
}

// The balloon shown ends: clicked, or gone without a click.
void Tray::balloonEnded(bool clicked) {
  const std::uint64_t ended = std::exchange(balloonId_, 0);
  if (ended && balloonEndedHeard_) balloonEndedHeard_(ended, clicked);
}

void Tray::remove() {
  balloonEnded(false);
  if (window_) {
    if (added_) {
      NOTIFYICONDATAW data = iconData(window_);
      Shell_NotifyIconW(NIM_DELETE, &data);
      added_ = false;
    }
    unbind(window_);
    DestroyWindow(window_);
    window_ = nullptr;
  }
  // A menu on screen (the quit came from a task meanwhile) is closed, and destroyed once its
  // loop has returned.
  if (menuOpen_) {
    EndMenu();
  } else if (menu_) {
    DestroyMenu(menu_);
    menu_ = nullptr;
  }
  if (icon_) DestroyIcon(icon_);
  icon_ = nullptr;
}

// The owner comes to the foreground first, or the menu would not close when the person clicks
// elsewhere; the empty message after it lets a second click on the icon work at once.
void Tray::showMenu(POINT at) {
  if (!menu_ || menuOpen_) return;
  SetForegroundWindow(window_);
  UINT align = TPM_RIGHTBUTTON;
  align |= GetSystemMetrics(SM_MENUDROPALIGNMENT) ? TPM_RIGHTALIGN : TPM_LEFTALIGN;
  menuOpen_ = true;
  TrackPopupMenuEx(menu_, align | TPM_BOTTOMALIGN, at.x, at.y, window_, nullptr);
  menuOpen_ = false;
  if (!window_) {
    DestroyMenu(menu_);
    menu_ = nullptr;
    return;
  }
  PostMessageW(window_, WM_NULL, 0, 0);
}

// Each chosen entry runs on a task of its own, which hands its window work back to the UI
// thread; once the application is quitting, an entry chosen is dropped.
void Tray::choose(UINT command) {
  if (command == 0 || command > settings_.menu.size()) return;
  const MenuEntry& entry = settings_.menu[command - 1];
  if (entry.action) (void)tasks_.start(entry.action);
}

LRESULT Tray::handleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == kTrayCallbackMessage) {
    const TrayEvent event = decodeTrayMessage(wParam, lParam);
    if (event.kind == TrayEvent::Click) {
      if (settings_.onClick) settings_.onClick();
    } else if (event.kind == TrayEvent::BalloonClick) {
      balloonEnded(true);
    } else if (event.kind == TrayEvent::BalloonShown) {
      balloonShown_ = true;
    } else if (event.kind == TrayEvent::BalloonGone) {
      // The going of one that another replaced may come after the new one was asked for:
      // only a balloon the shell said it showed can go.
      if (balloonShown_) balloonEnded(false);
    } else if (event.kind == TrayEvent::Menu) {
      POINT at = event.anchor;
      if (!event.hasAnchor) GetCursorPos(&at);
      showMenu(at);
    }
    return 0;
  }
  if (taskbarCreated_ && message == taskbarCreated_) {
    added_ = add();
    return 0;
  }
  switch (message) {
    case WM_COMMAND:
      if (HIWORD(wParam) == 0) choose(LOWORD(wParam));
      return 0;
    case WM_SETTINGCHANGE:
      if (isColourSetChange(lParam)) setIconVariant(taskbarIsLight());
      break;
    default:
      break;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace shell::webview2
