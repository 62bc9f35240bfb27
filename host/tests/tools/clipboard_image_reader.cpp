// Pastes the clipboard's image the way a Qt program does and prints its size and
// the pixels asked for: `clipboard_image_reader X,Y ...` prints "WxH" and then
// "X,Y R G B A" for each, or "no image" and exits with 1.
#include <QClipboard>
#include <QColor>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <cstdio>

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
  const QImage image = mime && mime->hasImage() ? qvariant_cast<QImage>(mime->imageData()) : QImage();
  if (image.isNull()) {
    std::puts("no image");
    return 1;
  }
  std::printf("%dx%d\n", image.width(), image.height());
  for (int i = 1; i < argc; ++i) {
    int x = 0, y = 0;
    if (std::sscanf(argv[i], "%d,%d", &x, &y) != 2) continue;
    const QColor c = image.pixelColor(x, y);
    std::printf("%d,%d %d %d %d %d\n", x, y, c.red(), c.green(), c.blue(), c.alpha());
  }
  return 0;
}
