/*
 * Filters a PNG down to the chunks that carry its pixels before a decoder reads it.
 * png_pixel_chunks checks the signature through is_png, then steps from chunk to chunk by the
 * declared lengths, checking each length and type before acting on it. Chunks on the pixel list
 * are copied whole, other ancillary ones are skipped, and the first damaged or unknown critical
 * chunk ends the walk with an error instead of a partial result.
 */
#include "png_chunks.h"

#include <array>
#include <cstdint>
#include <cstring>

namespace vyntra {
namespace {

constexpr char kSignature[] = "\x89PNG\r\n\x1a\n";
constexpr qsizetype kSignatureSize = 8;
// Length, type and CRC around each chunk's data.
constexpr qsizetype kChunkFrame = 12;
constexpr std::array<const char*, 5> kPixelChunks = {"IHDR", "PLTE", "tRNS", "IDAT", "IEND"};

uint32_t read_u32(const char* at) {
  const auto* b = reinterpret_cast<const unsigned char*>(at);
  return (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | uint32_t(b[3]);
}

// Compares exactly four bytes, because a type inside the file has no terminating zero.
bool is_pixel_chunk(const char* type) {
  for (const char* name : kPixelChunks)
    if (std::memcmp(type, name, 4) == 0) return true;
  return false;
}

bool valid_type(const char* type) {
  for (int i = 0; i < 4; ++i) {
    const char c = type[i];
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) return false;
  }
  return true;
}

}  // namespace

bool is_png(const QByteArray& bytes) {
  return bytes.size() >= kSignatureSize && std::memcmp(bytes.constData(), kSignature, kSignatureSize) == 0;
}

fw::Result<QByteArray> png_pixel_chunks(const QByteArray& png) {
  if (!is_png(png)) return fw::Error{"damaged image: no PNG signature"};
  QByteArray out;
  out.reserve(png.size());
  out.append(png.constData(), kSignatureSize);
  qsizetype at = kSignatureSize;
  while (at < png.size()) {
    // Twelve bytes must remain before the length and type are read; this also keeps the
    // subtraction in the next check from going negative.
    if (png.size() - at < kChunkFrame) return fw::Error{"damaged image: a PNG chunk is cut off"};
    const uint32_t length = read_u32(png.constData() + at);
    const char* type = png.constData() + at + 4;
    // Lengths are 31-bit, and the data must be there.
    if (length > 0x7fffffffu || qsizetype(length) > png.size() - at - kChunkFrame)
      return fw::Error{"damaged image: a PNG chunk is longer than the data"};
    if (!valid_type(type)) return fw::Error{"damaged image: a PNG chunk has no valid type"};
    // The step covers data and frame: an IHDR with 13 bytes of data takes 25 bytes in the file.
    const qsizetype whole = kChunkFrame + qsizetype(length);
    if (is_pixel_chunk(type)) {
      out.append(png.constData() + at, whole);
    } else if (type[0] >= 'A' && type[0] <= 'Z') {
      // A critical chunk this reader does not know: the image cannot be shown correctly.
      return fw::Error{"damaged image: unknown critical PNG chunk " + std::string(type, 4)};
    }
    at += whole;
    // Whatever follows IEND is left out of the result.
    if (std::memcmp(type, "IEND", 4) == 0) break;
  }
  return out;
}

}  // namespace vyntra
