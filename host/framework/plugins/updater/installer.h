#pragma once
// Replaces an installed program tree (what `cmake --install` lays out:
// bin/vyntra, ...) with the contents of an update archive, all or nothing.
#include <QString>

#include "framework/core/result.h"

namespace fw::plugins::updater {

// The folder above the running executable's bin/; fails when the program
// does not run from an installed tree.
fw::Result<QString> install_root_of(const QString& executable_dir);

// Unpacks `archive` (.tar or .tar.gz) beside `install_root`, checks that it
// holds bin/vyntra and swaps it in for `install_root`. On any failure the
// installed tree is left as it was.
// `atomic_exchange` false skips the one-step exchange and uses the two-rename
// way that serves file systems without it.
fw::Status install_archive(const QString& archive, const QString& install_root, bool atomic_exchange = true);

}  // namespace fw::plugins::updater
