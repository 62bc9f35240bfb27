// The shared image decoder over arbitrary bytes.
#include <QCoreApplication>
#include <cstdio>
#include <cstdlib>

#include "lib/decode_icon_bytes.h"
#include "lib/png_encode.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  // Image format plugins (WebP) are found through the application object.
  static QCoreApplication app(*argc, *argv);
  // The decoders' complaints about damaged input are expected here.
  qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
  // The product's own limit: run.sh sets the fuzzer's memory limits above it.
  constexpr uint64_t kCap = vyntra::kDecodedImageLimit;
  auto image = vyntra::decode_image_bytes(bytes, kCap);
  if (image.ok()) {
    if (image->rgba.size() != size_t(image->width) * image->height * 4 || image->rgba.size() > kCap) {
      std::fprintf(stderr, "decoded image breaks its own shape\n");
      std::abort();
    }
    // The clipboard's PNG of every small picture gives back the same pixels.
    if (image->rgba.size() <= (4u << 20)) {
      QImage rgba(image->rgba.data(), int(image->width), int(image->height), int(image->width) * 4,
                  QImage::Format_RGBA8888);
      auto back = vyntra::decode_image_bytes(vyntra::encode_png(rgba.copy()));
      if (!back.ok() || *back != *image) {
        std::fprintf(stderr, "the PNG written for the clipboard differs from the picture\n");
        std::abort();
      }
    }
  } else if (image.error().empty()) {
    std::fprintf(stderr, "decoder failure without a text\n");
    std::abort();
  }
  return 0;
}
