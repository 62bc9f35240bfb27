/*
 * Shows a system tray icon with a context menu and turns Qt's signals into the framework's
 * callbacks. The constructor builds menu and icon from the spec and connects both. A menu choice
 * goes to on_menu_event with the item's id, a click on the icon goes through activated() to
 * on_tray_icon_event. Pictures pass through to_qimage(), whose null result marks an unusable one.
 */
#include "qt_tray.h"

#include <QIcon>
#include <QMenu>
#include <QPixmap>

namespace fw::qt {

QImage to_qimage(const RgbaImage& image) {
  // Four bytes per pixel: a 16x16 picture needs at least 1024 bytes, and a shorter buffer gives a
  // null image instead of a read past its end.
  if (image.width == 0 || image.height == 0 || image.rgba.size() < size_t(image.width) * image.height * 4) return {};
  QImage view(image.rgba.data(), int(image.width), int(image.height), int(image.width * 4), QImage::Format_RGBA8888);
  // The view only borrows the pixels of the caller's vector; the deep copy lets the result outlive
  // it.
  return view.copy();
}

QtTray::QtTray(App& app, TrayIconSpec spec) : app_(app), spec_(std::move(spec)) {
  menu_ = std::make_unique<QMenu>();
  for (const auto& item : spec_.menu.items) {
    QAction* action = menu_->addAction(QString::fromStdString(item.text));
    action->setEnabled(item.enabled);
    if (item.accelerator) action->setShortcut(QKeySequence(QString::fromStdString(*item.accelerator)));
    std::string id = item.id;
    connect(action, &QAction::triggered, this, [this, id] {
      if (spec_.on_menu_event) spec_.on_menu_event(app_, MenuEvent{id});
    });
  }
  icon_ = std::make_unique<QSystemTrayIcon>();
  icon_->setIcon(QIcon(QPixmap::fromImage(to_qimage(spec_.icon))));
  icon_->setToolTip(QString::fromStdString(spec_.tooltip));
  // The tray icon does not take ownership of the menu, so menu_ must stay alive as long as icon_.
  icon_->setContextMenu(menu_.get());
  connect(icon_.get(), &QSystemTrayIcon::activated, this, &QtTray::activated);
  icon_->show();
}

QtTray::~QtTray() = default;

Status QtTray::set_icon(const RgbaImage& icon) {
  QImage image = to_qimage(icon);
  if (image.isNull()) return Status::failure("invalid tray picture");
  icon_->setIcon(QIcon(QPixmap::fromImage(image)));
  return Status::success();
}

Status QtTray::set_tooltip(const std::string& tooltip) {
  icon_->setToolTip(QString::fromStdString(tooltip));
  return Status::success();
}

void QtTray::activated(QSystemTrayIcon::ActivationReason reason) {
  TrayIconEvent event;
  switch (reason) {
    case QSystemTrayIcon::Trigger:
      event = {TrayIconEvent::Kind::Click, MouseButton::Left, MouseButtonState::Up};
      if (spec_.menu_on_left_click) menu_->popup(QCursor::pos());
      break;
    case QSystemTrayIcon::DoubleClick:
      event = {TrayIconEvent::Kind::DoubleClick, MouseButton::Left, MouseButtonState::Up};
      break;
    // Qt opens the context menu itself, so this case only reports the click.
    case QSystemTrayIcon::Context:
      event = {TrayIconEvent::Kind::Click, MouseButton::Right, MouseButtonState::Up};
      break;
    case QSystemTrayIcon::MiddleClick:
      event = {TrayIconEvent::Kind::Click, MouseButton::Middle, MouseButtonState::Up};
      break;
    // Unknown reasons end here, before the callback, so no half-filled event is sent.
    default:
      return;
  }
  if (spec_.on_tray_icon_event) spec_.on_tray_icon_event(*this, event);
}

}  // namespace fw::qt
