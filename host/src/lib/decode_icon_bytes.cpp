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

}  // namespace

fw::Result<fw::RgbaImage> decode_image_bytes(const QByteArray& bytes, uint64_t max_bytes) {
  if (bytes.isEmpty()) return fw::Error{"image data is empty"};

  // Qt lifts libpng's limits on metadata chunks, so they never reach it.
  QByteArray pixels_only;
  if (is_png(bytes)) {
    auto filtered = png_pixel_chunks(bytes);
    if (!filtered) return fw::Error{filtered.error()};
    pixels_only = std::move(*filtered);
  }

  QBuffer buffer;
  buffer.setData(pixels_only.isEmpty() ? bytes : pixels_only);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  reader.setDecideFormatFromContent(true);
  // Qt's own guard, in whole MiB, for what it allocates while decoding.
  reader.setAllocationLimit(static_cast<int>((max_bytes + (1u << 20) - 1) >> 20));

  const QByteArray format = reader.format().toLower();
  if (format.isEmpty()) return fw::Error{"unknown image format"};
  if (!accepted(format)) return fw::Error{"unsupported image format: " + format.toStdString()};

  const QSize size = reader.size();
  if (!size.isValid() || size.isEmpty()) return fw::Error{"damaged image: no valid size in the header"};
  const uint64_t needed = uint64_t(size.width()) * uint64_t(size.height()) * 4u;
  if (needed > max_bytes)
    return fw::Error{"image too large: " + std::to_string(size.width()) + "x" + std::to_string(size.height()) +
                     " pixels need more than " + std::to_string(max_bytes >> 20) + " MiB"};

  QImage image;
  if (!reader.read(&image) || image.isNull()) return fw::Error{"damaged image: " + text(reader.errorString())};
  if (image.size() != size) return fw::Error{"damaged image: size differs from its header"};

  // Straight (not premultiplied) alpha, 4 bytes a pixel.
  image.convertTo(QImage::Format_RGBA8888);
  if (image.isNull()) return fw::Error{"image too large to convert"};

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
