#include "copy_image.h"

#include "decode_icon_bytes.h"

namespace vyntra {

void copy_image(fw::App& app, fw::Invoke& call) {
  QByteArray* bytes = std::get_if<QByteArray>(&call.body);
  if (!bytes) return call.responder->reject_text("expected image bytes");
  // The call's copy of the file goes with it: the decoder lets go of the file early.
  auto image = decode_image(std::move(*bytes));
  if (!image) return call.responder->reject_text(image.error());
  if (auto s = app.write_clipboard_image(std::move(*image)); !s) return call.responder->reject_text(s.error());
  call.responder->resolve(QJsonValue(QJsonValue::Null));
}

}  // namespace vyntra
