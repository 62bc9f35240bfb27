#pragma once
#include <memory>

#include "framework/core/builder.h"

namespace fw::qt {

// The framework over Qt. Creating the builder prepares the process for the
// web view (scheme, Chromium flags) and creates the QApplication.
std::unique_ptr<Builder> make_builder(int& argc, char** argv);

// The Chromium flags the web view starts with: those already in the environment,
// our fixed ones (the V8 options only when the environment names none), then the
// words of the extra-arguments variable when it is set. `trust` is the flag of a development
// build's trusted dev service keys (see dev_trust.h), empty otherwise.
QByteArray chromium_flags(const QByteArray& existing, const QByteArray& extra_arguments, bool as_root,
                          const QByteArray& trust = {});

}  // namespace fw::qt
