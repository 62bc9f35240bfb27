#pragma once

#include <filesystem>

namespace fw::qt {

// True when the machine has a device node that a hardware OpenGL driver draws through: a DRM
// card or render node, the NVIDIA driver's own nodes or WSL's GPU.
bool has_gpu_device(const std::filesystem::path& dev = "/dev");

// Chooses how the web views' frames are drawn, for this process and before the QApplication
// exists. On Linux without a GPU device OpenGL can only be a software rasterizer (Mesa's
// llvmpipe), which the web engine itself refuses for its compositing: it composites in software
// and hands each frame over as a picture, and drawing that picture once more through the
// emulated GPU costs the main thread 50–150 ms at start-up (the driver's load and its shader
// compiles) and a texture upload per frame after. There Qt Quick's software scene graph draws
// them. A scene graph chosen in the environment (QT_QUICK_BACKEND, QSG_RHI_BACKEND), a machine
// with a GPU and other systems keep Qt's own choice.
void choose_scene_graph();

}  // namespace fw::qt
