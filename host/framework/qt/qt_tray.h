/*
 * Declares the tray icon kept alive by a QObject that owns both the Qt icon and its menu, and the
 * picture conversion that the windows use too.
 */
#pragma once
#include <QObject>
#include <QSystemTrayIcon>
#include <memory>

#include "framework/core/app.h"

class QMenu;

namespace fw::qt {

QImage to_qimage(const RgbaImage& image);

class QtTray : public QObject, public TrayIcon {
  Q_OBJECT
 public:
  QtTray(App& app, TrayIconSpec spec);
  ~QtTray() override;
  std::string id() const override { return spec_.id; }
  Status set_icon(const RgbaImage& icon) override;
  Status set_tooltip(const std::string& tooltip) override;

 private:
  void activated(QSystemTrayIcon::ActivationReason reason);
  App& app_;
  TrayIconSpec spec_;
  std::unique_ptr<QMenu> menu_;
  // Declared after menu_ so that it is destroyed first, while the menu it points to still exists.
  std::unique_ptr<QSystemTrayIcon> icon_;
};

}  // namespace fw::qt
