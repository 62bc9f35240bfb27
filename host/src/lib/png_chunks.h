#pragma once
// A walk over a PNG file's chunks before the decoder sees it.
#include <QByteArray>

#include "framework/core/result.h"

namespace vyntra {

// The PNG with only the chunks that make its pixels (IHDR, PLTE, tRNS, IDAT, IEND), each as it
// came. Every other chunk is metadata the decoder would read into memory in full, compressed
// text and colour profiles inflated without a bound, so it is left out. A chunk whose length runs
// past the end of the data, or an unknown chunk marked critical, is an error.
fw::Result<QByteArray> png_pixel_chunks(const QByteArray& png);

// Whether the bytes start with the PNG signature.
bool is_png(const QByteArray& bytes);

}  // namespace vyntra
