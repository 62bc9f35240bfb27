#pragma once
// The framework's own plugins: window, webview and app.
#include <memory>
#include <vector>

#include "framework/core/plugin.h"

namespace fw::qt {

class QtApp;

std::vector<std::unique_ptr<Plugin>> make_core_plugins(QtApp& app);

// Labels of image viewer windows: "viewer-" followed by a millisecond time stamp.
bool is_viewer_label(const std::string& label);

}  // namespace fw::qt
