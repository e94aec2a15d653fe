// The page's content for assistive technology (a screen reader), on Linux desktops through the
// AT-SPI accessibility bus: the engine follows the desktop's own setting, not Qt's activation
// (why: docs/desktops.md, "Screen readers").
#pragma once

#include <QAccessible>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

namespace shell::qt {

// Lets the engine expose pages to assistive technology and Qt reach the accessibility bus
// whenever there is one, unless the person's environment says otherwise. Before the
// QApplication exists.
void prepareAccessibility();

class Accessibility : public QObject, public QAccessible::ActivationObserver {
  Q_OBJECT

 public:
  // Reads the desktop's setting (at once, when the accessibility bus runs) and follows it.
  // Before the web engine's first profile.
  explicit Accessibility(QObject* parent = nullptr);
  ~Accessibility() override;

  // Whether the desktop asks for accessibility; false while that is not known.
  bool wanted() const { return wanted_; }

  // Tells the engine the desktop's setting (nothing while it is not known); again once the
  // engine runs, which hears it only from then on.
  void apply();

 private slots:
  void busRegistered();
  void propertiesChanged(const QString& interface, const QVariantMap& changed,
                         const QStringList& invalidated);

 private:
  void accessibilityActiveChanged(bool active) override;
  void read();

  bool known_ = false;
  bool wanted_ = false;
  bool applying_ = false;
};

}  // namespace shell::qt
