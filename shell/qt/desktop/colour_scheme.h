// Whether the desktop prefers a dark look, the one place the shell asks: the desktop portal's
// answer while it gives one, else Qt's palette (docs/desktops.md, "Light or dark").
#pragma once

#include <QByteArray>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QObject>
#include <QPointer>

namespace shell::qt {

class ColourScheme : public QObject {
  Q_OBJECT

 public:
  // Asks the portal, when the session bus has one, without waiting for its answer; follows
  // its changes from then on. After the QApplication exists.
  explicit ColourScheme(QObject* parent = nullptr);

  // Waits for the portal's first answer, for a short while at most, where the portal already
  // ran when it was asked (one that is only being started is not waited for). Before the web
  // engine starts, which takes the page's scheme from its start.
  void settle();

  bool prefersDark() const { return dark_; }

 signals:
  void changed(bool dark);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private slots:
  void settingChanged(const QDBusMessage& message);

 private:
  QDBusPendingCallWatcher* read(int timeout, bool older = false);
  void answered(QDBusPendingCallWatcher* call, bool older);
  void take(const QVariant& value);
  void update();

  QPointer<QDBusPendingCallWatcher> first_;  // the question at start, while unanswered
  bool firstOlder_ = false;                  // asked with Read
  bool changeHeard_ = false;
  int portal_ = 0;  // the portal's answer; 0 while there is none or it has no preference
  bool dark_ = false;
};

// Tells the web engine, before it starts, to give pages the dark scheme where `dark`; the
// person's own QTWEBENGINE_CHROMIUM_FLAGS keep their values.
void preferSchemeInEngine(bool dark);

// `flags` (the engine's command line as the person gave it in QTWEBENGINE_CHROMIUM_FLAGS)
// with the engine told to prefer dark for pages where `dark` (its dark mode, for Qt WebEngine
// 6.4, and the pages' Blink setting, for 6.8, which otherwise gives pages Qt's own idea of the
// scheme), unless the flags already say which scheme the pages get.
QByteArray engineFlagsWithScheme(const QByteArray& flags, bool dark);

}  // namespace shell::qt
