/*
 * Encodes an image as a PNG by splitting its rows into bands, compressing the bands in parallel
 * and joining the results into one zlib stream. encode_png plans the bands and copies the row
 * above each one before any thread starts; compress_band then filters, checksums and deflates its
 * own rows, giving consumed pixel pages back as it goes. After all threads are joined, the pixels
 * are dropped, the bands' checksums are combined and the compressed pieces are written out in
 * order as IDAT chunks.
 */
#include "png_encode.h"

#include <zlib.h>

#include <QThread>
#include <algorithm>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace vyntra {
namespace {

constexpr int kRowsPerBandAtLeast = 64;
constexpr int kBandsAtMost = 8;
constexpr size_t kReleaseEvery = size_t(4) << 20;
constexpr uint8_t kFilterUp = 2;
// Stays well under a chunk's limit of 2^31 - 1 bytes.
constexpr size_t kChunkAtMost = size_t(1) << 30;

// Gives back the pages that lie wholly inside [from, to).
void release_pages(uint8_t* from, uint8_t* to) {
#if defined(__linux__)
  // The start is rounded up and the end down, so a page shared with a neighbouring band or another
  // allocation is never dropped. With 4096-byte pages, offsets 5000 to 20000 from a page boundary
  // release 8192 to 16384. Released private memory reads as zeros afterwards on Linux, so nothing
  // may read those rows again.
  static const uintptr_t page = uintptr_t(::sysconf(_SC_PAGESIZE));
  const uintptr_t first = (uintptr_t(from) + page - 1) & ~(page - 1);
  const uintptr_t end = uintptr_t(to) & ~(page - 1);
  if (end > first) ::madvise(reinterpret_cast<void*>(first), end - first, MADV_DONTNEED);
#else
  (void)from;
  (void)to;
#endif
}

// One band of rows compressed as a deflate stream of its own; the bands' streams
// follow each other in the file's one zlib stream.
struct Band {
  int first_row = 0;
  // Exclusive: the band covers first_row up to but not including end_row.
  int end_row = 0;
  std::vector<uint8_t> row_above;  // the row before the band, for the first row's filter
  std::unique_ptr<uint8_t[]> out;
  size_t out_size = 0;
  // Adler-32 of the filtered bytes, filter bytes included, since that is what the zlib checksum
  // covers.
  uLong adler = 0;
  uLong raw_size = 0;
  // Stays false on every early return, so a band that could not start counts as failed.
  bool ok = false;
};

// Runs on several threads at once over the same image. Each call writes only to its own band and
// releases only its own rows, so no lock is needed.
void compress_band(const QImage& image, uint8_t* writable_bits, int channels, bool last, Band& band) {
  const size_t width_bytes = size_t(image.width()) * channels;
  z_stream z{};
  // Negative window bits give raw deflate without a zlib header or trailer; encode_png adds one of
  // each around all bands together.
  if (deflateInit2(&z, 1, Z_DEFLATED, -15, 8, Z_RLE) != Z_OK) return;
  // Each row has one filter byte in front: 64 RGB rows of 100 pixels make 64 * 301 = 19264 bytes.
  band.raw_size = uLong((width_bytes + 1) * size_t(band.end_row - band.first_row));
  const size_t capacity = deflateBound(&z, band.raw_size) + band.raw_size / 1024 + 1024;
  // Left uninitialised: only the pages written to ever take memory.
  band.out.reset(new (std::nothrow) uint8_t[capacity]);
  if (!band.out) {
    deflateEnd(&z);
    return;
  }
  z.next_out = band.out.get();
  // zlib counts available output in 32 bits, so a larger buffer is offered only up to that limit.
  z.avail_out = uInt(std::min<size_t>(capacity, UINT32_MAX));

  std::vector<uint8_t> above = band.row_above;
  std::vector<uint8_t> current(width_bytes);
  std::vector<uint8_t> filtered(width_bytes + 1);
  filtered[0] = kFilterUp;
  band.adler = adler32(0, nullptr, 0);
  uint8_t* released_to = writable_bits ? writable_bits + qsizetype(band.first_row) * image.bytesPerLine() : nullptr;
  bool ok = true;
  for (int y = band.first_row; y < band.end_row && ok; ++y) {
    const uint8_t* line = image.constScanLine(y);
    if (channels == 4) {
      std::memcpy(current.data(), line, width_bytes);
    } else {
      // The fourth byte of each RGBX pixel is padding and is dropped.
      for (int x = 0, w = image.width(); x < w; ++x) std::memcpy(&current[size_t(x) * 3], line + size_t(x) * 4, 3);
    }
    // The Up filter stores the difference modulo 256: 3 below 5 becomes 254.
    for (size_t i = 0; i < width_bytes; ++i) filtered[i + 1] = uint8_t(current[i] - above[i]);
    // The row just read becomes the row above for the next pass, held in a private copy, so its
    // pixels may be released.
    std::swap(above, current);
    band.adler = adler32(band.adler, filtered.data(), uInt(filtered.size()));
    z.next_in = filtered.data();
    z.avail_in = uInt(filtered.size());
    const bool final_row = y + 1 == band.end_row;
    // A sync flush ends a band on a byte boundary without marking the final block, which lets the
    // next band's bytes follow directly. Only the last band finishes the stream.
    const int flush = final_row ? (last ? Z_FINISH : Z_SYNC_FLUSH) : Z_NO_FLUSH;
    const int status = deflate(&z, flush);
    // Input left over means the output buffer filled up, and the band fails.
    ok = z.avail_in == 0 && (status == Z_OK || status == Z_STREAM_END || status == Z_BUF_ERROR);
    if (final_row && last) ok = ok && status == Z_STREAM_END;
    if (released_to) {
      uint8_t* consumed = writable_bits + qsizetype(y + 1) * image.bytesPerLine();
      // Releases are gathered into steps of at least 4 MiB to limit system calls; the last row
      // releases what is left.
      if (size_t(consumed - released_to) >= kReleaseEvery || final_row) {
        release_pages(released_to, consumed);
        released_to = consumed;
      }
    }
  }
  band.out_size = size_t(z.next_out - band.out.get());
  deflateEnd(&z);
  band.ok = ok;
}

uint8_t* put_u32(uint8_t* at, uint32_t value) {
  // Most significant byte first, as PNG and the zlib trailer require.
  for (int i = 0; i < 4; ++i) *at++ = uint8_t(value >> (24 - 8 * i));
  return at;
}

// Writes one chunk whose data is the concatenation of the pieces.
uint8_t* put_chunk(uint8_t* at, const char* type, std::initializer_list<std::pair<const uint8_t*, size_t>> pieces) {
  size_t length = 0;
  for (const auto& piece : pieces) length += piece.second;
  at = put_u32(at, uint32_t(length));
  uint8_t* typed = at;
  std::memcpy(at, type, 4);
  at += 4;
  // The CRC covers type and data but not the length, so it starts at the type.
  uLong crc = crc32(0, typed, 4);
  for (const auto& [data, size] : pieces) {
    if (size) std::memcpy(at, data, size);
    crc = crc32_z(crc, at, size);
    at += size;
  }
  return put_u32(at, uint32_t(crc));
}

}  // namespace

QByteArray encode_png(QImage&& image) {
  if (image.isNull()) return {};
  if (image.format() != QImage::Format_RGBX8888 && image.format() != QImage::Format_RGBA8888)
    image.convertTo(image.hasAlphaChannel() ? QImage::Format_RGBA8888 : QImage::Format_RGBX8888);
  if (image.isNull()) return {};
  const int channels = image.format() == QImage::Format_RGBA8888 ? 4 : 3;
  const int width = image.width();
  const int height = image.height();
  // Only pixels this image owns alone may be given back as they are written.
  uint8_t* writable_bits = image.isDetached() ? image.bits() : nullptr;

  // At least 64 rows go to a band, up to 8 bands and no more than the ideal thread count: 200 rows
  // on 8 cores give 3 bands, and a picture under 128 rows gives one.
  const int bands_wanted =
      std::min({kBandsAtMost, std::max(1, QThread::idealThreadCount()), std::max(1, height / kRowsPerBandAtLeast)});
  std::vector<Band> bands(static_cast<size_t>(bands_wanted));
  const size_t width_bytes = size_t(width) * channels;
  for (int i = 0; i < bands_wanted; ++i) {
    Band& band = bands[size_t(i)];
    // Neighbouring bands share their boundary, so no row is lost or repeated: 200 rows in 3 bands
    // split as 0-66, 66-133 and 133-200. The 64-bit product cannot overflow.
    band.first_row = int(int64_t(height) * i / bands_wanted);
    band.end_row = int(int64_t(height) * (i + 1) / bands_wanted);
    // Zeros stand for the missing row above the picture's first row, as the Up filter defines it.
    band.row_above.assign(width_bytes, 0);
    if (band.first_row > 0) {
      // Copied before the helpers start, because the previous band may release this row's memory
      // while this band is still working.
      const uint8_t* line = image.constScanLine(band.first_row - 1);
      for (int x = 0; x < width; ++x)
        std::memcpy(&band.row_above[size_t(x) * channels], line + size_t(x) * 4, channels);
    }
  }
  {
    std::vector<std::thread> helpers;
    // Helpers take all bands but the last, which the calling thread compresses itself.
    for (size_t i = 0; i + 1 < bands.size(); ++i)
      helpers.emplace_back([&, i] { compress_band(image, writable_bits, channels, false, bands[i]); });
    compress_band(image, writable_bits, channels, true, bands.back());
    for (auto& helper : helpers) helper.join();
  }
  // Frees the pixels before the output array is allocated, so the two never exist together. This
  // must come after the joins, as the helpers read the image by reference.
  image = QImage();
  for (const Band& band : bands)
    if (!band.ok) return {};

  uLong adler = bands[0].adler;
  size_t compressed = 0;
  size_t chunks = 0;
  for (size_t i = 0; i < bands.size(); ++i) {
    // Derives the checksum of the joined data from the two sums and the length of the second part,
    // without reading the bytes again.
    if (i > 0) adler = adler32_combine(adler, bands[i].adler, z_off_t(bands[i].raw_size));
    compressed += bands[i].out_size;
    // Rounds up: a band of 1 GiB plus one byte needs two chunks.
    chunks += std::max<size_t>(1, (bands[i].out_size + kChunkAtMost - 1) / kChunkAtMost);
  }
  static const uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  static const uint8_t zlib_header[2] = {0x78, 0x01};
  uint8_t adler_bytes[4];
  put_u32(adler_bytes, uint32_t(adler));
  uint8_t header[13];
  put_u32(put_u32(header, uint32_t(width)), uint32_t(height));
  header[8] = 8;                      // bits per sample
  header[9] = channels == 4 ? 6 : 2;  // RGBA or RGB
  header[10] = header[11] = header[12] = 0;

  // Signature, IHDR, 12 bytes of frame per IDAT, zlib header, compressed data, Adler-32 and IEND.
  // The chunk count must match the writing loop below, or the array would be overrun.
  const size_t total = 8 + (12 + 13) + chunks * 12 + 2 + compressed + 4 + 12;
  QByteArray png(qsizetype(total), Qt::Uninitialized);
  uint8_t* at = reinterpret_cast<uint8_t*>(png.data());
  std::memcpy(at, signature, 8);
  at = put_chunk(at + 8, "IHDR", {{header, 13}});
  for (size_t i = 0; i < bands.size(); ++i) {
    Band& band = bands[i];
    size_t offset = 0;
    do {
      const size_t size = std::min(kChunkAtMost, band.out_size - offset);
      const bool first = i == 0 && offset == 0;
      const bool last = i + 1 == bands.size() && offset + size == band.out_size;
      // The zlib header goes into the very first IDAT and the checksum into the very last;
      // elsewhere those pieces have size 0.
      at = put_chunk(at, "IDAT",
                     {{zlib_header, first ? 2 : 0}, {band.out.get() + offset, size}, {adler_bytes, last ? 4 : 0}});
      offset += size;
    } while (offset < band.out_size);
    // Each band's buffer is freed once copied, so memory use falls as the file is filled.
    band.out.reset();
  }
  at = put_chunk(at, "IEND", {});
  png.truncate(qsizetype(at - reinterpret_cast<uint8_t*>(png.data())));
  return png;
}

}  // namespace vyntra
