#pragma once
#include "framework/core/image.h"
#include "framework/core/result.h"

namespace vyntra {

// Replaces the system clipboard's contents with the image, offered as
// "image/png" and as the platform's bitmap. Call on the GUI thread only.
fw::Status write_image_to_clipboard(const fw::RgbaImage& image);

}  // namespace vyntra
