#pragma once
#include "framework/core/app.h"
#include "framework/core/invoke.h"

namespace vyntra {

// Puts the image file carried as the call's raw body on the system clipboard
// and answers the call. Runs as a task.
void copy_image(fw::App& app, fw::Invoke& call);

}  // namespace vyntra
