#pragma once
// Image files for the command tests, made with Qt's writers.
#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QString>

#include "framework/core/image.h"

namespace cmdtest {

inline QByteArray encode(const QImage& image, const char* format) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, format);
  return bytes;
}

inline QImage filled(int w, int h, QColor color) {
  QImage image(w, h, QImage::Format_ARGB32);
  image.fill(color);
  return image;
}

inline QByteArray png(int w, int h, QColor color) { return encode(filled(w, h, color), "PNG"); }

inline QByteArray data_file(const char* name) {
  QFile file(QString(VYNTRA_TEST_DATA_DIR) + "/" + name);
  file.open(QIODevice::ReadOnly);
  return file.readAll();
}

inline fw::RgbaImage rgba(uint32_t w, uint32_t h, std::array<uint8_t, 4> pixel) {
  fw::RgbaImage image{w, h, {}};
  for (uint32_t i = 0; i < w * h; ++i) image.rgba.insert(image.rgba.end(), pixel.begin(), pixel.end());
  return image;
}

}  // namespace cmdtest
