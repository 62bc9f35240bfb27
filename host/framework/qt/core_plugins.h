#pragma once
// The framework's own plugins: window, webview and app.
#include <memory>
#include <vector>

#include "framework/core/plugin.h"

namespace fw::qt {

class QtApp;

std::vector<std::unique_ptr<Plugin>> make_core_plugins(QtApp& app);

// Window labels a page may give: letters, digits, "-" and "_". What a window
// may do follows from its label in the permission set.
bool is_window_label(const std::string& label);

}  // namespace fw::qt
