#pragma once
// Decoding of image files sent by the page (unread badges, clipboard images).
#include <QByteArray>
#include <QImage>
#include <cstdint>

#include "framework/core/image.h"
#include "framework/core/result.h"

namespace vyntra {

// Memory allowed for one decoded image.
inline constexpr uint64_t kDecodedImageLimit = 536'870'912;

// The format comes from the bytes' signature; PNG, JPEG, GIF (first frame),
// BMP and WebP are read, anything else is refused. The decoded size is
// checked against max_bytes before any pixels are allocated. The picture comes
// as Format_RGBA8888, or as Format_RGBX8888 when it has no alpha channel. Hand the
// file over (std::move) and its memory is let go of as soon as it has served.
fw::Result<QImage> decode_image(QByteArray bytes, uint64_t max_bytes = kDecodedImageLimit);

// The same picture as 8-bit RGBA in an array of its own.
fw::Result<fw::RgbaImage> decode_image_bytes(const QByteArray& bytes, uint64_t max_bytes = kDecodedImageLimit);

// The page's badge images: same rules and limit.
fw::Result<fw::RgbaImage> decode_icon_bytes(const QByteArray& bytes);

}  // namespace vyntra
