// A top-level web-view window of the shell.
#pragma once

#include <QMainWindow>
#include <QPointer>
#include <QWebEngineView>
#include <memory>

#include "shell/core/window/presence.h"
#include "shell/shell.h"

class QScreen;
class QWebEngineProfile;

namespace shell::qt {

class WebWindow : public Window {
 public:
  explicit WebWindow(WindowSettings settings);

  // Creates the toolkit window, invisible, and starts loading its start page. UI thread.
  void create(QWebEngineProfile* profile);
  // The top-level window, and the web view that fills it. Assistive technology announces the
  // window (a main window) by its title, with its page inside; a web view alone as the
  // top-level is announced as a nameless pane.
  QMainWindow* widget() const { return window_; }
  QWebEngineView* view() const { return view_; }
  const WindowSettings& settings() const { return settings_; }

  bool exists() const override;
  bool isMinimised() const override;
  bool isMaximised() const override;
  void minimise() override;
  void maximise() override;
  void restore() override;
  void focusView() override;
  void show() override;
  void hide() override;
  void bringForward(const Activation& activation) override;
  void setHiddenMark(bool hidden) override { presence_.setHiddenMark(hidden); }
  core::Presence& presence() { return presence_; }

 private:
  void firstLoadFinished();
  void placeOuterFrame();
  // Where the window goes on `screen`, frame included; `at` where it is not centred.
  QRect outerPlace(QScreen* screen, QPoint at) const;
  void openDevTools();

  WindowSettings settings_;
  QPointer<QMainWindow> window_;
  QPointer<QWebEngineView> view_;
  QPointer<QWebEngineView> devTools_;
  core::Presence presence_;
  bool placed_ = false;
  bool loadedOnce_ = false;
};

}  // namespace shell::qt
