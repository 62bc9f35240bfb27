#pragma once
// The framework's window settings record. Keys match the JSON form that the
// page sends to plugin:webview|create_webview_window.
#include <QJsonObject>
#include <optional>
#include <string>

#include "../framework/core/result.h"

namespace vyntra {

struct WindowSpec {
  std::string label;
  std::string url = "index.html";
  std::string title;
  double width = 800;
  double height = 600;
  std::optional<double> min_width, min_height, max_width, max_height;
  std::optional<double> x, y;
  bool center = false;
  bool visible = true;
  bool create = true;
  bool drag_drop_enabled = true;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool decorations = true;
  bool focus = true;
  bool fullscreen = false;
  bool maximized = false;
  bool always_on_top = false;
  bool skip_taskbar = false;
  bool transparent = false;
  bool background_throttling = false;  // never throttle: the hidden page stays connected

  // Reads the JSON form (camelCase keys); unknown keys are ignored, a key of
  // the wrong type is an error.
  static fw::Result<WindowSpec> from_json(const QJsonObject& json);
};

}  // namespace vyntra
