#include "shell/qt/desktop/tray.h"

#include <QMenu>
#include <QPainter>
#include <QPixmap>

#include "shell/core/window/tasks.h"
#include "shell/qt/desktop/colour_scheme.h"
#include "shell/qt/desktop/tray_presence.h"

namespace shell::qt {

QIcon defaultTrayIcon(bool dark) {
  QIcon icon;
  for (int size : {16, 22, 24, 32, 48, 64}) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor plate = dark ? QColor(0xe8, 0xb0, 0x3a) : QColor(0xb7, 0x83, 0x16);
    const QColor ink = dark ? QColor(0x11, 0x14, 0x18) : QColor(0xff, 0xff, 0xff);
    p.setPen(Qt::NoPen);
    p.setBrush(plate);
    const qreal r = size / 4.0;
    p.drawRoundedRect(QRectF(0.5, 0.5, size - 1.0, size - 1.0), r, r);
    // A mark: a bold "M"-like stroke that reads at 16 pixels.
    QPen pen(ink, qMax(1.5, size / 9.0), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    const qreal m = size * 0.26;
    QPolygonF stroke;
    stroke << QPointF(m, size - m) << QPointF(m, m) << QPointF(size / 2.0, size * 0.58)
           << QPointF(size - m, m) << QPointF(size - m, size - m);
    p.drawPolyline(stroke);
    p.end();
    icon.addPixmap(pixmap);
  }
  return icon;
}

Tray::Tray(TraySettings settings, core::Tasks& tasks, const ColourScheme& scheme)
    : settings_(std::move(settings)), tasks_(tasks), scheme_(scheme) {
  connect(&scheme_, &ColourScheme::changed, this, &Tray::followScheme);
}

Tray::~Tray() { remove(); }

void Tray::create() {
  if (icon_ || presence_) return;
  if (TrayPresence::present()) {
    makeIcon();
    return;
  }
  qWarning("morvex: no system tray is available yet; the icon appears when one starts");
  presence_ = new TrayPresence(this);
  presence_->whenPresent([this] {
    presence_->deleteLater();
    presence_ = nullptr;
    makeIcon();
  });
}

void Tray::makeIcon() {
  dark_ = scheme_.prefersDark();
  icon_ = new QSystemTrayIcon(defaultTrayIcon(dark_), this);
  icon_->setToolTip(QString::fromStdString(settings_.tooltip));
  menu_ = new QMenu();
  for (const MenuEntry& entry : settings_.menu) {
    if (entry.label.empty()) {
      menu_->addSeparator();
      continue;
    }
    QAction* action = menu_->addAction(QString::fromStdString(entry.label));
    auto run = entry.action;
    // Each chosen entry runs on a task of its own, which hands its window work back to the UI
    // thread; two entries chosen in quick succession run side by side. Once the application
    // is quitting, an entry chosen is dropped.
    QObject::connect(action, &QAction::triggered, this, [this, run] {
      if (run) (void)tasks_.start(run);
    });
  }
  icon_->setContextMenu(menu_);
  QObject::connect(icon_, &QSystemTrayIcon::activated, this,
                   [this](QSystemTrayIcon::ActivationReason reason) {
                     if (reason == QSystemTrayIcon::Trigger && settings_.onClick)
                       settings_.onClick();
                   });
  QObject::connect(icon_, &QSystemTrayIcon::messageClicked, this, [this] {
    if (messageClicked_) messageClicked_();
  });
  icon_->show();
}

void Tray::remove() {
  delete presence_;
  presence_ = nullptr;
  if (icon_) {
    icon_->hide();
    delete icon_;
    icon_ = nullptr;
  }
  delete menu_;
  menu_ = nullptr;
}

void Tray::showMessage(const QString& title, const QString& body, std::function<void()> onClick) {
  if (!icon_ || !QSystemTrayIcon::isSystemTrayAvailable()) return;
  // A message replaces the one before it, and so does its click.
  messageClicked_ = std::move(onClick);
  icon_->showMessage(title, body, icon_->icon());
}

void Tray::followScheme(bool dark) {
  if (!icon_ || dark == dark_) return;
  dark_ = dark;
  icon_->setIcon(defaultTrayIcon(dark_));
}

}  // namespace shell::qt
