#include "clipboard_image.h"

#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QThread>
#include <memory>

namespace vyntra {

fw::Status write_image_to_clipboard(const fw::RgbaImage& image) {
  if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
    return fw::Status::failure("clipboard unavailable: no GUI application");
  if (QThread::currentThread() != QCoreApplication::instance()->thread())
    return fw::Status::failure("clipboard unavailable: not on the GUI thread");
  if (image.width == 0 || image.height == 0 || image.width > 0x7fffffff / 4 || image.height > 0x7fffffff ||
      image.rgba.size() != size_t(image.width) * image.height * 4)
    return fw::Status::failure("clipboard: malformed image");

  // The QImage borrows the pixels; copy() makes it own them.
  const QImage view(image.rgba.data(), int(image.width), int(image.height), int(image.width) * 4,
                    QImage::Format_RGBA8888);
  const QImage owned = view.copy();
  if (owned.isNull()) return fw::Status::failure("clipboard: not enough memory for the image");

  QByteArray png;
  {
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!owned.save(&buffer, "PNG")) return fw::Status::failure("clipboard: the image could not be encoded as PNG");
  }

  auto mime = std::make_unique<QMimeData>();
  mime->setData(QStringLiteral("image/png"), png);
  mime->setImageData(owned);

  QClipboard* clipboard = QGuiApplication::clipboard();
  if (!clipboard) return fw::Status::failure("clipboard unavailable");
  clipboard->setMimeData(mime.release(), QClipboard::Clipboard);  // the clipboard owns it now
  const QMimeData* now = clipboard->mimeData(QClipboard::Clipboard);
  if (!now || !now->hasFormat(QStringLiteral("image/png")))
    return fw::Status::failure("clipboard: the image could not be stored");
  return fw::Status::success();
}

}  // namespace vyntra
