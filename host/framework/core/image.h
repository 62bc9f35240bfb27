#pragma once
#include <cstdint>
#include <vector>

namespace fw {

// 8-bit RGBA, 4 bytes a pixel, rows from the top, no row padding.
struct RgbaImage {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> rgba;

  bool operator==(const RgbaImage&) const = default;
};

}  // namespace fw
