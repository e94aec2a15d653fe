// A top-level web-view window of the shell.
#pragma once

#include <QPointer>
#include <QWebEngineView>
#include <atomic>
#include <memory>

#include "shell/shell.h"

class QWebEngineProfile;
class QWidget;

namespace shell::qt {

class WebWindow : public Window {
 public:
  explicit WebWindow(WindowSettings settings);

  // Creates the toolkit window, invisible, and starts loading its start page. UI thread.
  void create(QWebEngineProfile* profile);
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
  void setHiddenMark(bool hidden) override { hiddenMark_ = hidden; }

 private:
  void firstLoadFinished();
  void placeOuterFrame();
  void openDevTools();

  WindowSettings settings_;
  QPointer<QWebEngineView> view_;
  QPointer<QWebEngineView> devTools_;
  std::atomic<bool> hiddenMark_{false};
  bool placed_ = false;
  bool loadedOnce_ = false;
};

}  // namespace shell::qt
