/*
 * Follows a picture from encoded bytes to the clipboard: decoding to straight RGBA, the copy_image
 * command, PNG encoding, and the hand-over to Qt. The decoder tests feed encoded pictures, altered
 * headers and hand-built chunks, then look at pixels or error texts. The CopyImageTest cases go
 * through the dispatcher against a fake app whose clipboard is a plain field, while the
 * CommandsClipboard cases use Qt's own clipboard. The helpers that alter or build PNG chunks
 * compute real CRCs, so that a refusal comes from the rule under test and not from a damaged
 * checksum.
 */
#include <gtest/gtest.h>

#include <QClipboard>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QMimeData>
#include <QRandomGenerator>
#include <thread>

#include "commands_images.h"
#include "fake_framework.h"
#include "lib/clipboard_image.h"
#include "lib/command_dispatcher.h"
#include "lib/decode_icon_bytes.h"
#include "lib/png_encode.h"

namespace {

// Rows are packed without padding: pixel (4, 2) of a 5-wide image starts at byte (2 * 5 + 4) * 4 =
// 56. The cast to size_t comes before the multiplication, so large pictures don't wrap at 32 bits.
// Nothing checks the range, so x and y must lie inside the image.
std::array<uint8_t, 4> pixel(const fw::RgbaImage& image, uint32_t x, uint32_t y) {
  const size_t at = (size_t(y) * image.width + x) * 4;
  return {image.rgba[at], image.rgba[at + 1], image.rgba[at + 2], image.rgba[at + 3]};
}

TEST(CommandsDecode, ReadsTheAcceptedFormatsByContent) {
  const QImage source = cmdtest::filled(5, 3, QColor(10, 200, 30));
  for (const char* format : {"PNG", "BMP", "JPEG", "WEBP"}) {
    const QByteArray bytes = cmdtest::encode(source, format);
    ASSERT_FALSE(bytes.isEmpty()) << format << " writer missing";
    auto image = vyntra::decode_icon_bytes(bytes);
    ASSERT_TRUE(image.ok()) << format << ": " << image.error();
    EXPECT_EQ(image->width, 5u);
    EXPECT_EQ(image->height, 3u);
    ASSERT_EQ(image->rgba.size(), 5u * 3 * 4);
    // The last pixel of the last row comes out wrong if width and height are swapped or a row is
    // padded.
    const auto p = pixel(*image, 4, 2);
    // JPEG is lossy, so a colour may be off by up to 6. Alpha has no such slack, because the
    // source is opaque.
    EXPECT_NEAR(p[0], 10, 6) << format;
    EXPECT_NEAR(p[1], 200, 6) << format;
    EXPECT_NEAR(p[2], 30, 6) << format;
    EXPECT_EQ(p[3], 255) << format;
  }
}

TEST(CommandsDecode, KeepsStraightAlpha) {
  QImage source(2, 1, QImage::Format_ARGB32);
  // Premultiplied output would show here: red would come back as about 200 * 128 / 255 = 100
  // instead of 200.
  source.setPixelColor(0, 0, QColor(200, 100, 50, 128));
  source.setPixelColor(1, 0, QColor(0, 0, 0, 0));
  auto image = vyntra::decode_icon_bytes(cmdtest::encode(source, "PNG"));
  ASSERT_TRUE(image.ok());
  EXPECT_EQ(pixel(*image, 0, 0), (std::array<uint8_t, 4>{200, 100, 50, 128}));
  // A fully transparent pixel has no visible colour, so its alpha alone is compared.
  EXPECT_EQ(pixel(*image, 1, 0)[3], 0);
}

TEST(CommandsDecode, AnimatedGifGivesItsFirstFrame) {
  auto image = vyntra::decode_icon_bytes(cmdtest::data_file("two_frames.gif"));
  ASSERT_TRUE(image.ok()) << image.error();
  EXPECT_EQ(image->width, 4u);
  EXPECT_EQ(image->height, 3u);
  EXPECT_EQ(pixel(*image, 3, 2), (std::array<uint8_t, 4>{255, 0, 0, 255}));
}

TEST(CommandsDecode, RefusesWhatItMustNotRead) {
  const QImage small = cmdtest::filled(4, 4, Qt::blue);
  // Readable by Qt's plugins but not on the list.
  for (const char* format : {"PPM", "XPM", "TIFF", "ICO"}) {
    const QByteArray bytes = cmdtest::encode(small, format);
    // Without a writer for the format there is nothing to feed the decoder, so the format is
    // skipped.
    if (bytes.isEmpty()) continue;
    auto r = vyntra::decode_icon_bytes(bytes);
    EXPECT_FALSE(r.ok()) << format;
  }
  // The picture cut at 60 bytes still has its whole header, which ends at byte 33, but not all of
  // its pixel data. The last input is the bare PNG signature.
  for (const QByteArray& bytes : {QByteArray(), QByteArray("plain text, no image"),
                                  cmdtest::png(32, 32, Qt::red).left(60), QByteArray("\x89PNG\r\n\x1a\n", 8)}) {
    auto r = vyntra::decode_icon_bytes(bytes);
    EXPECT_FALSE(r.ok());
    if (!r.ok()) {
      EXPECT_FALSE(r.error().empty());
    }
  }
}

// A PNG header claiming 60000 x 60000 pixels (about 13 GiB decoded) with no
// pixel data behind it: refused from the header alone.
QByteArray huge_png_header() {
  QByteArray png = cmdtest::png(1, 1, Qt::red);
  // IHDR data starts at offset 16: width, height (big endian), then the CRC at 29.
  const uint32_t side = 60000;
  // i picks the width (bytes 16 to 19) or the height (20 to 23). 60000 is 0xEA60, so each is
  // written as 00 00 EA 60.
  for (int i = 0; i < 2; ++i)
    for (int b = 0; b < 4; ++b) png[16 + i * 4 + b] = char((side >> (24 - 8 * b)) & 0xff);
  // Fix the chunk's CRC so the header itself is valid.
  uint32_t crc = 0xffffffffu;
  // A PNG CRC covers the chunk's type and data, here bytes 12 to 28, but not the length field
  // before them.
  for (int i = 12; i < 29; ++i) {
    crc ^= uint8_t(png[i]);
    // 0u - (crc & 1u) is all ones when the low bit is set and zero otherwise, so the polynomial is
    // mixed in without a branch.
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
  }
  crc ^= 0xffffffffu;
  for (int b = 0; b < 4; ++b) png[29 + b] = char((crc >> (24 - 8 * b)) & 0xff);
  return png;
}

TEST(CommandsDecode, MemoryCapIsCheckedBeforeDecoding) {
  auto huge = vyntra::decode_icon_bytes(huge_png_header());
  ASSERT_FALSE(huge.ok());
  // The text matters: another message would mean the header was refused for some other reason than
  // its size.
  EXPECT_NE(huge.error().find("too large"), std::string::npos) << huge.error();

  const QByteArray bytes = cmdtest::png(64, 64, Qt::red);  // 16384 bytes decoded
  // The cap is inclusive: 64 * 64 * 4 = 16384 bytes fit a cap of 16384 and fail one of 16383.
  EXPECT_TRUE(vyntra::decode_image_bytes(bytes, 16384).ok());
  EXPECT_FALSE(vyntra::decode_image_bytes(bytes, 16383).ok());
}

// The process's peak resident memory in KiB; reset_peak() starts a new peak at the current size.
long peak_kib() {
  QFile status("/proc/self/status");
  status.open(QIODevice::ReadOnly);
  // From a line such as "VmHWM:   1234 kB" the six characters of the label are cut, and the first
  // word of the rest is the number.
  for (const QByteArray& line : status.readAll().split('\n'))
    if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').first().toLong();
  return -1;
}
void reset_peak() {
  QFile refs("/proc/self/clear_refs");
  if (refs.open(QIODevice::WriteOnly)) refs.write("5");
}

// Qt reports a GIF's first frame as its size but decodes onto the whole logical screen.
TEST(CommandsDecode, GifDecodesToItsLogicalScreen) {
  auto image = vyntra::decode_icon_bytes(cmdtest::gif_on_screen(2100, 2000));
  ASSERT_TRUE(image.ok()) << image.error();
  EXPECT_EQ(image->width, 2100u);
  EXPECT_EQ(image->height, 2000u);
  EXPECT_EQ(pixel(*image, 0, 0), (std::array<uint8_t, 4>{255, 0, 0, 255}));
}

TEST(CommandsDecode, GifScreenBeyondTheLimitIsRefusedBeforeItsPixelsExist) {
  // 11600 x 11600 x 4 bytes is just above 512 MiB; 60000 x 60000 far above it.
  for (uint16_t side : {uint16_t(11600), uint16_t(60000)}) {
    SCOPED_TRACE(side);
    // Without a reset, a high peak left by an earlier test would hide whatever this decode
    // allocates.
    reset_peak();
    const long before = peak_kib();
    auto image = vyntra::decode_icon_bytes(cmdtest::gif_on_screen(side, side));
    // The peak keeps its highest value, so memory that was allocated and freed again inside the
    // call is counted too.
    const long grown_kib = peak_kib() - before;
    ASSERT_FALSE(image.ok());
    EXPECT_NE(image.error().find("image too large"), std::string::npos) << image.error();
    EXPECT_LT(grown_kib, 8 * 1024);
  }
}

// The fake clipboard starts with a known 1 x 1 picture, so a test can tell an untouched clipboard
// from an overwritten one.
struct CopyImageTest : ::testing::Test {
  fake::FakeApp app;
  fw::RgbaImage before = cmdtest::rgba(1, 1, {1, 1, 1, 1});
  void SetUp() override { app.clipboard_image = before; }

  // Sends one copy_image call all the way through. The dispatcher accepts it and leaves the work
  // in a spawned task, which run_spawned() runs here, so the responder holds its single answer on
  // return.
  std::shared_ptr<fake::RecordingResponder> copy(fw::InvokeBody body) {
    auto responder = std::make_shared<fake::RecordingResponder>();
    auto call = fake::make_call("copy_image", std::move(body), responder);
    EXPECT_TRUE(vyntra::command_dispatcher(app, call));
    EXPECT_EQ(responder->answers, 0);  // answered by the task, not the dispatcher
    app.run_spawned();
    EXPECT_EQ(responder->answers, 1);
    return responder;
  }
};

TEST_F(CopyImageTest, PutsTheDecodedImageOnTheClipboard) {
  auto r = copy(cmdtest::data_file("two_frames.gif"));
  ASSERT_TRUE(r->resolved) << r->value.toString().toStdString();
  EXPECT_TRUE(r->value.isNull());
  EXPECT_EQ(app.clipboard_image, cmdtest::rgba(4, 3, {255, 0, 0, 255}));
}

TEST_F(CopyImageTest, FailuresLeaveTheClipboardAlone) {
  struct Case {
    fw::InvokeBody body;
    std::string text;  // empty: any decoder text
  };
  // The first two bodies are JSON, and byte values listed in a JSON array are refused just like a
  // body without bytes. The last two are raw bytes that fail in the decoder.
  const Case cases[] = {
      {QJsonObject{}, "expected image bytes"},
      {QJsonObject{{"bytes", QJsonArray{137, 80, 78, 71}}}, "expected image bytes"},
      {QByteArray(), ""},
      {QByteArray("definitely not an image"), ""},
  };
  for (const auto& c : cases) {
    auto r = copy(c.body);
    EXPECT_FALSE(r->resolved);
    ASSERT_TRUE(r->value.isString());
    if (!c.text.empty()) {
      EXPECT_EQ(r->value.toString().toStdString(), c.text);
    }
    EXPECT_EQ(app.clipboard_image, before);
  }
  // Now the picture is good and the clipboard itself fails. The flag stays set, so this has to
  // come after the loop.
  app.clipboard_fails = true;
  auto r = copy(cmdtest::png(2, 2, Qt::red));
  EXPECT_EQ(r->value.toString(), "clipboard unavailable");
}

// The real clipboard of the offscreen platform: alpha survives as PNG and as image.
TEST(CommandsClipboard, HalfTransparentPixelSurvivesTheRoundTrip) {
  QImage source(3, 2, QImage::Format_ARGB32);
  source.fill(QColor(0, 0, 255, 255));
  source.setPixelColor(1, 1, QColor(255, 64, 0, 128));
  auto decoded = vyntra::decode_image(cmdtest::encode(source, "PNG"));
  ASSERT_TRUE(decoded.ok());
  ASSERT_TRUE(vyntra::write_image_to_clipboard(std::move(*decoded)).ok());

  const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
  ASSERT_NE(mime, nullptr);
  ASSERT_TRUE(mime->hasFormat("image/png"));
  QImage from_png;
  // The picture is read back in both ways a pasting program may use: from the PNG bytes, and as an
  // image made by Qt.
  ASSERT_TRUE(from_png.loadFromData(mime->data("image/png"), "PNG"));
  const QImage from_image = QGuiApplication::clipboard()->image();
  for (const QImage& back : {from_png, from_image}) {
    ASSERT_EQ(back.size(), QSize(3, 2));
    EXPECT_EQ(back.pixelColor(1, 1), QColor(255, 64, 0, 128));
    EXPECT_EQ(back.pixelColor(0, 0), QColor(0, 0, 255, 255));
  }
  EXPECT_FALSE(vyntra::write_image_to_clipboard(QImage()).ok());
}

QImage noise(int w, int h, QImage::Format format) {
  QImage image(w, h, format);
  // The seed follows from the size, so a failing picture is the same on each run: 333 x 517 gives
  // 333 * 7919 + 517 = 2637544.
  QRandomGenerator random(uint32_t(w * 7919 + h));
  for (int y = 0; y < h; ++y) {
    auto* line = image.scanLine(y);
    for (qsizetype i = 0; i < image.bytesPerLine(); ++i) line[i] = uint8_t(random.bounded(256));
  }
  // The fourth byte of an opaque format's pixel is always 255.
  return image.hasAlphaChannel() ? image : image.convertToFormat(QImage::Format_RGB888).convertToFormat(format);
}

TEST(PngEncode, EveryPixelComesBackFromTheFile) {
  QImage palette(5, 300, QImage::Format_Indexed8);
  palette.setColorTable({qRgba(255, 0, 0, 255), qRgba(0, 0, 255, 40)});
  for (int y = 0; y < 300; ++y)
    for (int x = 0; x < 5; ++x) palette.setPixel(x, y, uint((x + y) % 2));
  struct Case {
    const char* name;
    QImage image;
    int colour_type;  // 2: RGB, 6: RGBA
  };
  const Case cases[] = {
      {"one opaque pixel", noise(1, 1, QImage::Format_RGBX8888), 2},
      {"opaque, tall enough for several bands", noise(333, 517, QImage::Format_RGBX8888), 2},
      {"with alpha, several bands", noise(257, 1030, QImage::Format_RGBA8888), 6},
      {"a palette with a half-transparent colour", palette, 6},
      {"Qt's own 32-bit format", noise(64, 64, QImage::Format_RGB32), 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Both sides are brought to RGBA8888, because QImage's comparison needs equal formats and the
    // cases start from several.
    const QImage expected = c.image.convertToFormat(QImage::Format_RGBA8888);
    const QByteArray png = vyntra::encode_png(QImage(c.image));
    ASSERT_GT(png.size(), 33);
    // The colour type follows the signature (8 bytes), the chunk's length and type (4 + 4), width
    // and height (4 + 4) and the bit depth (1), which makes 25.
    EXPECT_EQ(int(png[25]), c.colour_type);
    QImage back;
    ASSERT_TRUE(back.loadFromData(png, "PNG"));
    EXPECT_EQ(back.convertToFormat(QImage::Format_RGBA8888), expected);
  }
  EXPECT_TRUE(vyntra::encode_png(QImage()).isEmpty());
}

// The PNG is made on the thread that asks; only the hand-over waits for the GUI thread.
TEST(CommandsClipboard, WrittenFromAWorkerTheClipboardOffersThePngAlone) {
  const QImage source = noise(640, 480, QImage::Format_RGBX8888);
  // Starting as a failure keeps a worker that never stores its result from passing.
  fw::Status status = fw::Status::failure("not run");
  QEventLoop loop;
  std::thread worker([&] {
    status = vyntra::write_image_to_clipboard(QImage(source));
    // The quit is queued to the loop's own thread. If the worker finishes before exec() starts,
    // the event still waits there, whereas a direct quit() would be lost.
    QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
  });
  // The GUI thread has to handle events while the worker hands over its PNG. Joining first would
  // leave each waiting for the other.
  loop.exec();
  worker.join();
  ASSERT_TRUE(status.ok()) << status.error();
  const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
  ASSERT_NE(mime, nullptr);
  EXPECT_EQ(mime->formats(), QStringList{"image/png"});
  EXPECT_TRUE(mime->hasImage());
  EXPECT_EQ(QGuiApplication::clipboard()->image().convertToFormat(QImage::Format_RGBX8888), source);
}

}  // namespace

namespace {

// One chunk with its length and CRC.
QByteArray png_chunk(const char* type, const QByteArray& data) {
  QByteArray chunk;
  const auto u32 = [&chunk](uint32_t v) {
    for (int b = 0; b < 4; ++b) chunk.append(char((v >> (24 - 8 * b)) & 0xff));
  };
  u32(uint32_t(data.size()));
  const QByteArray body = QByteArray(type, 4) + data;
  chunk.append(body);
  uint32_t crc = 0xffffffffu;
  for (char c : body) {
    crc ^= uint8_t(c);
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
  }
  u32(crc ^ 0xffffffffu);
  return chunk;
}

// The PNG with `chunk` placed right after IHDR (which ends at byte 33).
QByteArray with_chunk_after_header(const QByteArray& png, const QByteArray& chunk) {
  // 33 is the signature's 8 bytes plus IHDR's 4 + 4 + 13 + 4.
  return png.left(33) + chunk + png.mid(33);
}

TEST(CommandsDecode, PngChunksAreCheckedAndMetadataNeverReachesTheDecoder) {
  const QByteArray plain = cmdtest::png(3, 2, QColor(10, 200, 30));
  QImage annotated = cmdtest::filled(3, 2, QColor(10, 200, 30));
  annotated.setText("Comment", QString(5000, QChar('x')));  // written as a compressed text chunk
  struct Case {
    const char* name;
    QByteArray bytes;
    std::string error;  // empty: decodes to the 3 x 2 picture
  };
  // In the iCCP case qCompress puts a four-byte size before the zlib stream, which mid(4) removes
  // because PNG has no such field. The chunk longer than the file claims 0x7fffffff bytes. A
  // capital first letter marks a chunk as critical, so CRIT can't be skipped as optional. The cut
  // at 40 leaves 7 bytes after IHDR, too few for the next chunk's length and type.
  const Case cases[] = {
      {"plain", plain, ""},
      {"text chunks", cmdtest::encode(annotated, "PNG"), ""},
      {"a colour profile",
       with_chunk_after_header(plain,
                               png_chunk("iCCP", QByteArray("icc\0\0", 5) + qCompress(QByteArray(4000, 'p')).mid(4))),
       ""},
      {"found by the fuzzer: a chunk length of about 1.6 GB", cmdtest::data_file("png_chunk_past_end.png"),
       "longer than the data"},
      {"a chunk longer than the file", with_chunk_after_header(plain, QByteArray("\x7f\xff\xff\xfftEXtComment", 15)),
       "longer than the data"},
      {"an unknown critical chunk", with_chunk_after_header(plain, png_chunk("CRIT", "x")),
       "unknown critical PNG chunk CRIT"},
      {"a chunk type that is no name", with_chunk_after_header(plain, png_chunk("a\x01zz", "x")), "no valid type"},
      {"cut inside a chunk's frame", plain.left(40), "cut off"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto image = vyntra::decode_image_bytes(c.bytes);
    if (c.error.empty()) {
      ASSERT_TRUE(image.ok()) << image.error();
      EXPECT_EQ(image->width, 3u);
      EXPECT_EQ(pixel(*image, 2, 1), (std::array<uint8_t, 4>{10, 200, 30, 255}));
    } else {
      ASSERT_FALSE(image.ok());
      // The expected text may be just a part of the message, hence the search instead of a
      // comparison.
      EXPECT_NE(image.error().find(c.error), std::string::npos) << image.error();
    }
  }
}

}  // namespace
