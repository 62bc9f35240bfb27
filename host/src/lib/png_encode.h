#pragma once
// PNG files written for speed: the clipboard's copy of a picture.
#include <QByteArray>
#include <QImage>

namespace vyntra {

// The picture as a PNG file: Format_RGBX8888 as RGB, Format_RGBA8888 as RGBA (any
// other format is converted to one of them first). Compression is fast rather than
// small, and tall pictures are compressed in bands on several threads at once.
// The picture is used up: the memory of the rows already written goes back to the
// system while the rest are written, so pixels and file together stay near the size
// of the pixels alone. An empty array when the picture is null.
QByteArray encode_png(QImage&& image);

}  // namespace vyntra
