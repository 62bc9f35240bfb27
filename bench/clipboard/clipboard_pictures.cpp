// Writes one big picture of the clipboard benchmark, a colour ramp with noise on every pixel:
//   clipboard_pictures noisy SIDE FILE.jpg|FILE.webp
#include <QGuiApplication>
#include <QImage>
#include <QImageWriter>
#include <QRandomGenerator>
#include <cstdio>
#include <cstring>

// Fills a square image with a red, green and blue ramp, shifts every pixel by a small random
// amount and saves it at quality 90, in the format Qt takes from the file name's suffix.
int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  if (argc != 4 || std::strcmp(argv[1], "noisy") != 0) {
    std::fprintf(stderr, "usage: clipboard_pictures noisy SIDE FILE\n");
    return 2;
  }
  const int side = std::atoi(argv[2]);
  QImage image(side, side, QImage::Format_RGB32);
  // The fixed seed repeats the same noise on every run.
  QRandomGenerator random(7);
  for (int y = 0; y < side; ++y) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < side; ++x) {
      const int n = int(random.bounded(48)) - 24;
      // With n from -24 to 23, red near the right edge can reach 247 + 23 = 270, which qBound cuts
      // to 255.
      line[x] = qRgb(qBound(0, 48 + 200 * x / side + n, 255), qBound(0, 96 + 100 * y / side + n, 255),
                     qBound(0, 192 - 128 * x / side + n, 255));
    }
  }
  QImageWriter writer(QString::fromLocal8Bit(argv[3]));
  writer.setQuality(90);
  if (!writer.write(image)) {
    std::fprintf(stderr, "%s: %s\n", argv[3], qPrintable(writer.errorString()));
    return 1;
  }
  return 0;
}
