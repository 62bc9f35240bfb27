#include "decode_icon_bytes.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <array>
#include <cstring>

#include "png_chunks.h"

namespace vyntra {
namespace {

constexpr std::array<const char*, 5> kAcceptedFormats = {"png", "jpeg", "gif", "bmp", "webp"};

bool accepted(const QByteArray& format) {
  for (const char* name : kAcceptedFormats)
    if (format == name) return true;
  return false;
}

std::string text(const QString& s) { return s.toStdString(); }

uint16_t little_u16(const QByteArray& bytes, qsizetype at) {
  return uint16_t(uint8_t(bytes[at]) | (uint8_t(bytes[at + 1]) << 8));
}

// Qt reports the first frame's own size for a GIF, but decodes it onto a picture of the
// logical screen's size (the frame's extent where the screen is 0 wide or high).
QSize gif_canvas_size(const QByteArray& gif, QSize reported) {
  if (gif.size() < 13) return reported;
  int width = little_u16(gif, 6);
  int height = little_u16(gif, 8);
  if (width > 0 && height > 0) return {width, height};
  // Walk to the first image descriptor past the colour table and any extensions.
  qsizetype at = 13;
  if (uint8_t(gif[10]) & 0x80) at += 3 * (qsizetype(2) << (uint8_t(gif[10]) & 7));
  while (at < gif.size() && gif[at] == '!') {
    at += 2;
    while (at < gif.size() && gif[at] != 0) at += 1 + uint8_t(gif[at]);
    ++at;
  }
  if (at + 9 > gif.size() || gif[at] != ',') return reported;
  if (width == 0) width = little_u16(gif, at + 1) + little_u16(gif, at + 5);
  if (height == 0) height = little_u16(gif, at + 3) + little_u16(gif, at + 7);
  return {width, height};
}

}  // namespace

fw::Result<QImage> decode_image(QByteArray bytes, uint64_t max_bytes) {
  if (bytes.isEmpty()) return fw::Error{"image data is empty"};

  // Qt lifts libpng's limits on metadata chunks, so they never reach it. The file as it
  // came is let go of here, before the pixels exist.
  if (is_png(bytes)) {
    auto filtered = png_pixel_chunks(bytes);
    if (!filtered) return fw::Error{filtered.error()};
    bytes = std::move(*filtered);
  }

  QImage image;
  {
    // The reader goes before the conversion below: a GIF's handler holds on to the picture
    // it decoded for the next frame, which would make that conversion a copy.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setDecideFormatFromContent(true);
    // Qt's own guard, in whole MiB, for what it allocates while decoding.
    reader.setAllocationLimit(static_cast<int>((max_bytes + (1u << 20) - 1) >> 20));

    const QByteArray format = reader.format().toLower();
    if (format.isEmpty()) return fw::Error{"unknown image format"};
    if (!accepted(format)) return fw::Error{"unsupported image format: " + format.toStdString()};

    const QSize size = format == "gif" ? gif_canvas_size(bytes, reader.size()) : reader.size();
    if (!size.isValid() || size.isEmpty()) return fw::Error{"damaged image: no valid size in the header"};
    const uint64_t needed = uint64_t(size.width()) * uint64_t(size.height()) * 4u;
    if (needed > max_bytes)
      return fw::Error{"image too large: " + std::to_string(size.width()) + "x" + std::to_string(size.height()) +
                       " pixels need more than " + std::to_string(max_bytes >> 20) + " MiB"};

    if (!reader.read(&image) || image.isNull()) return fw::Error{"damaged image: " + text(reader.errorString())};
    if (image.size() != size) return fw::Error{"damaged image: size differs from its header"};
  }
  bytes = QByteArray();

  // Straight (not premultiplied) alpha, 4 bytes a pixel; 32-bit pictures convert in place.
  image.convertTo(image.hasAlphaChannel() ? QImage::Format_RGBA8888 : QImage::Format_RGBX8888);
  if (image.isNull()) return fw::Error{"image too large to convert"};
  return image;
}

fw::Result<fw::RgbaImage> decode_image_bytes(const QByteArray& bytes, uint64_t max_bytes) {
  auto decoded = decode_image(bytes, max_bytes);
  if (!decoded) return fw::Error{decoded.error()};
  const QImage& image = *decoded;
  fw::RgbaImage out;
  out.width = static_cast<uint32_t>(image.width());
  out.height = static_cast<uint32_t>(image.height());
  const size_t row = size_t(out.width) * 4;
  out.rgba.resize(row * out.height);
  for (uint32_t y = 0; y < out.height; ++y) std::memcpy(out.rgba.data() + row * y, image.constScanLine(int(y)), row);
  return out;
}

fw::Result<fw::RgbaImage> decode_icon_bytes(const QByteArray& bytes) { return decode_image_bytes(bytes); }

}  // namespace vyntra
