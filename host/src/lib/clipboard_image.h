#pragma once
#include <QImage>

#include "framework/core/result.h"

namespace vyntra {

// Replaces the system clipboard's contents with the picture, offered to other
// programs as "image/png" and to readers in this process also as an image. Call
// from any thread: the PNG is made on the calling thread, and only handing it to
// the clipboard waits for the GUI thread. The picture is used up.
fw::Status write_image_to_clipboard(QImage image);

}  // namespace vyntra
