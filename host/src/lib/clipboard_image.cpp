#include "clipboard_image.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QThread>
#include <utility>

#include "png_encode.h"

namespace vyntra {
namespace {

const QString kPng = QStringLiteral("image/png");
const QString kQtImage = QStringLiteral("application/x-qt-image");

// Holds the PNG file alone. A reader in this process that asks for an image (the web
// view's paste, QClipboard::image) gets it decoded from the PNG then; other programs are
// offered the PNG only, so nothing else is ever encoded from it on the GUI thread.
class PngOnlyMimeData : public QMimeData {
 public:
  explicit PngOnlyMimeData(QByteArray png) { setData(kPng, std::move(png)); }
  bool hasFormat(const QString& type) const override { return type == kQtImage || QMimeData::hasFormat(type); }

 protected:
  QVariant retrieveData(const QString& type, QMetaType wanted) const override {
    if (type == kQtImage) return QImage::fromData(data(kPng), "PNG");
    return QMimeData::retrieveData(type, wanted);
  }
};

fw::Status hand_to_clipboard(QByteArray png) {
  QClipboard* clipboard = QGuiApplication::clipboard();
  if (!clipboard) return fw::Status::failure("clipboard unavailable");
  clipboard->setMimeData(new PngOnlyMimeData(std::move(png)), QClipboard::Clipboard);  // the clipboard owns it
  const QMimeData* now = clipboard->mimeData(QClipboard::Clipboard);
  if (!now || !now->hasFormat(kPng)) return fw::Status::failure("clipboard: the image could not be stored");
  return fw::Status::success();
}

}  // namespace

fw::Status write_image_to_clipboard(QImage image) {
  QCoreApplication* app = QCoreApplication::instance();
  if (!qobject_cast<QGuiApplication*>(app)) return fw::Status::failure("clipboard unavailable: no GUI application");
  if (image.isNull()) return fw::Status::failure("clipboard: malformed image");

  QByteArray png = encode_png(std::move(image));
  if (png.isEmpty()) return fw::Status::failure("clipboard: the image could not be encoded as PNG");

  if (QThread::currentThread() == app->thread()) return hand_to_clipboard(std::move(png));
  fw::Status result;
  QMetaObject::invokeMethod(
      app, [&] { result = hand_to_clipboard(std::move(png)); }, Qt::BlockingQueuedConnection);
  return result;
}

}  // namespace vyntra
