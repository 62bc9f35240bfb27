#include "scene_graph.h"

#include <QCoreApplication>
#include <QQuickWindow>
#include <QSGRendererInterface>

#include <system_error>

namespace fw::qt {

bool has_gpu_device(const std::filesystem::path& dev) {
  namespace fs = std::filesystem;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(dev / "dri", error)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("card", 0) == 0 || name.rfind("renderD", 0) == 0) return true;
  }
  // NVIDIA's own driver, and WSL's GPU (Mesa's d3d12 driver draws through /dev/dxg).
  return fs::exists(dev / "nvidia0", error) || fs::exists(dev / "nvidiactl", error) || fs::exists(dev / "dxg", error);
}

void choose_scene_graph() {
  const bool chosen = qEnvironmentVariableIsSet("QT_QUICK_BACKEND") || qEnvironmentVariableIsSet("QSG_RHI_BACKEND");
#ifdef __linux__
  const bool gpu = has_gpu_device();
#else
  const bool gpu = true;  // elsewhere the device nodes say nothing
#endif
  if (!chosen && !gpu) {
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    // Nothing draws through OpenGL then, so no context is shared (and no driver loaded) for it.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts, false);
  } else {
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  }
}

}  // namespace fw::qt
