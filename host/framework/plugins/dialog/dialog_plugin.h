#pragma once
#include <memory>

#include "../../core/plugin.h"
#include "../fs/admitted_paths.h"

namespace fw::plugins {

// The save dialog admits the picked file to `admitted`.
std::unique_ptr<fw::Plugin> make_dialog_plugin_with(AdmittedPaths& admitted);

}  // namespace fw::plugins
