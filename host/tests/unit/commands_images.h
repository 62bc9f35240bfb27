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

// A GIF with a logical screen of screen_w x screen_h and one 1 x 1 red frame at
// its top left corner: a file of a few dozen bytes whatever the screen's size.
inline QByteArray gif_on_screen(uint16_t screen_w, uint16_t screen_h) {
  QByteArray gif("GIF89a");
  const auto u16 = [&gif](uint16_t v) {
    gif.append(char(v & 0xff));
    gif.append(char(v >> 8));
  };
  u16(screen_w);
  u16(screen_h);
  gif.append("\x80\x00\x00", 3);              // a global table of two colours
  gif.append("\xff\x00\x00\x00\x00\xff", 6);  // red, blue
  gif.append(',');                            // image descriptor
  u16(0);
  u16(0);
  u16(1);
  u16(1);
  gif.append('\0');
  gif.append("\x02\x02\x44\x01\x00", 5);  // LZW: clear, index 0, end
  gif.append(';');
  return gif;
}

inline fw::RgbaImage rgba(uint32_t w, uint32_t h, std::array<uint8_t, 4> pixel) {
  fw::RgbaImage image{w, h, {}};
  for (uint32_t i = 0; i < w * h; ++i) image.rgba.insert(image.rgba.end(), pixel.begin(), pixel.end());
  return image;
}

}  // namespace cmdtest
