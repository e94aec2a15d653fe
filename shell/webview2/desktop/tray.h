// The tray icon: Shell_NotifyIconW on a hidden top-level window of its own (class morvex.tray),
// added again when Explorer starts again; its balloons (docs/desktops.md, "The tray").
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>

#include "shell/core/window/tasks.h"
#include "shell/shell.h"

namespace shell::webview2 {

class Tray {
 public:
  inline static constexpr wchar_t kClassName[] = L"morvex.tray";

  // Menu entries run as `tasks`; the click runs on the UI thread. `balloonEnded` hears of each
  // balloon's end: clicked, or gone without a click (timed out, closed, another took its place,
  // taken back, the icon removed).
  Tray(TraySettings settings, core::Tasks& tasks,
       std::function<void(std::uint64_t balloon, bool clicked)> balloonEnded = {});
  ~Tray();
  Tray(const Tray&) = delete;
  Tray& operator=(const Tray&) = delete;

  // Makes the owner window and adds the icon. On the UI thread.
  void create();
  // Removes the icon and its window. On the UI thread; again, it does nothing.
  void remove();
  // Shows the balloon `id` (not 0) in place of the one shown; false when the icon is not there.
  bool showBalloon(std::uint64_t id, const std::string& title, const std::string& text);
  // Takes the balloon of `id` away if it is still shown.
  void withdrawBalloon(std::uint64_t id);

  // Whether the icon shows its variant for a light taskbar. For tests.
  bool lightIcon() const { return light_; }

 private:
  LRESULT handleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  bool add();
  void setIconVariant(bool light);
  void showMenu(POINT at);
  void choose(UINT command);
  void balloonEnded(bool clicked);

  TraySettings settings_;
  core::Tasks& tasks_;
  HWND window_ = nullptr;
  HMENU menu_ = nullptr;
  HICON icon_ = nullptr;
  bool light_ = false;
  bool added_ = false;
  bool menuOpen_ = false;
  UINT taskbarCreated_ = 0;
  std::function<void(std::uint64_t, bool)> balloonEndedHeard_;
  std::uint64_t balloonId_ = 0;  // the one shown
  bool balloonShown_ = false;    // the shell said it is on screen (NIN_BALLOONSHOW)
};

}  // namespace shell::webview2
