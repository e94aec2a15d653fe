// The tray icon with its menu.
#pragma once

#include <QObject>
#include <QSystemTrayIcon>
#include <functional>

#include "shell/core/window/tasks.h"
#include "shell/shell.h"

class QMenu;

namespace shell::qt {

// The shell's own icon, drawn for a light or a dark system scheme.
QIcon defaultTrayIcon(bool dark);

class ColourScheme;
class TrayPresence;

class Tray : public QObject {
 public:
  // Chosen menu entries run as `tasks`, which must outlive them; the icon's variant follows
  // `scheme`, which must outlive the tray.
  Tray(TraySettings settings, core::Tasks& tasks, const ColourScheme& scheme);
  ~Tray() override;
  // Adds the icon to the system tray; where there is none yet, as soon as one starts (one line
  // on standard error says so). UI thread.
  void create();
  void remove();
  // Shows a short message at the icon; a click on it runs `onClick` on the UI thread. Dropped
  // quietly while there is no icon in a system tray. UI thread.
  void showMessage(const QString& title, const QString& body, std::function<void()> onClick = {});

 private:
  void makeIcon();
  void followScheme(bool dark);

  TraySettings settings_;
  core::Tasks& tasks_;
  const ColourScheme& scheme_;
  TrayPresence* presence_ = nullptr;
  QSystemTrayIcon* icon_ = nullptr;
  QMenu* menu_ = nullptr;
  bool dark_ = false;
  std::function<void()> messageClicked_;
};

}  // namespace shell::qt
