/*
 * Declares the factory that ties the file-writing plugin to a given path set.
 */
#pragma once
#include <memory>

#include "../../core/plugin.h"
#include "admitted_paths.h"

namespace fw::plugins {

// The plugin keeps a reference, so `admitted` must outlive it.
std::unique_ptr<fw::Plugin> make_fs_plugin_with(AdmittedPaths& admitted);

}  // namespace fw::plugins
