#pragma once
#include <string>

namespace fw::plugins {

// Sends clicked links that would open a new window to plugin:opener|open_url.
std::string opener_page_script();

}  // namespace fw::plugins
