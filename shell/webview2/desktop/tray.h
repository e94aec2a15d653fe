// The tray icon: Shell_NotifyIconW on a hidden top-level window of its own (class morvex.tray;
// a message-only window would never hear of Explorer's restart). Version 4 of the icon's
// messages where the shell takes it, the old layout otherwise. The icon's variant follows the
// taskbar's theme; it is added again when Explorer starts again (TaskbarCreated).
#pragma once

#include <windows.h>

#include <cstdint>

#include "shell/shell.h"
#include "shell/tasks.h"
#include "shell/webview2/desktop/balloon.h"

namespace shell::webview2 {

class Tray {
 public:
  inline static constexpr wchar_t kClassName[] = L"morvex.tray";

  // Menu entries run as `tasks`; the click runs on the UI thread.
  Tray(TraySettings settings, Tasks& tasks);
  ~Tray();
  Tray(const Tray&) = delete;
  Tray& operator=(const Tray&) = delete;

  // Makes the owner window and adds the icon. On the UI thread.
  void create();
  // Removes the icon and its window. On the UI thread; again, it does nothing.
  void remove();
  // Shows `balloon` in place of the one shown; gives its id, 0 when the icon is not there.
  std::uint64_t showBalloon(Balloon balloon);
  // Takes the balloon of `id` away if it is still shown.
  void withdrawBalloon(std::uint64_t id);

 private:
  LRESULT handleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  bool add();
  void setIconVariant(bool light);
  void showMenu(POINT at);
  void choose(UINT command);
  void balloonEnded(bool clicked);

  TraySettings settings_;
  Tasks& tasks_;
  HWND window_ = nullptr;
  HMENU menu_ = nullptr;
  HICON icon_ = nullptr;
  bool light_ = false;
  bool added_ = false;
  bool menuOpen_ = false;
  UINT taskbarCreated_ = 0;
  Balloon balloon_;  // the one shown
  std::uint64_t balloonId_ = 0;
  bool balloonShown_ = false;  // the shell said it is on screen (NIN_BALLOONSHOW)
  std::uint64_t lastBalloonId_ = 0;
};

}  // namespace shell::webview2
