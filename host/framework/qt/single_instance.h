#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "framework/core/plugin.h"

namespace fw::qt {

using SecondInstanceCallback = std::function<void(App&, const std::vector<std::string>& args, const std::string& cwd)>;

// The first plugin: a second launch hands its arguments and working folder
// to the running instance and ends with code 0 before any window exists.
std::unique_ptr<Plugin> make_single_instance_plugin(SecondInstanceCallback callback);

// The per-user names of the lock file and the local socket, from the identifier.
std::string single_instance_key(const std::string& identifier);

}  // namespace fw::qt
