// The tray icon with its menu.
#pragma once

#include <QObject>
#include <QSystemTrayIcon>

#include "shell/shell.h"

class QMenu;

namespace shell::qt {

// The shell's own icon, drawn for a light or a dark system scheme.
QIcon defaultTrayIcon(bool dark);

class Tray : public QObject {
 public:
  explicit Tray(TraySettings settings);
  ~Tray() override;
  // Adds the icon to the system tray. UI thread.
  void create();
  void remove();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void followScheme();

  TraySettings settings_;
  QSystemTrayIcon* icon_ = nullptr;
  QMenu* menu_ = nullptr;
  bool dark_ = false;
};

}  // namespace shell::qt
