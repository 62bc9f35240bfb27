#pragma once
#include "framework/core/app.h"
#include "framework/core/invoke.h"

namespace vyntra {

// The handler for the host's own commands "set_unread", "copy_image" and
// "download_file" (exact, case-sensitive names). Returns false for any other
// name, which the framework then refuses.
bool command_dispatcher(fw::App& app, fw::Invoke& call);

// Move the call into a task on the app's runtime; the task answers it.
void spawn_copy_image(fw::App& app, fw::Invoke& call);
void spawn_download_file(fw::App& app, fw::Invoke& call);

// Reads the arguments of a "set_unread" call, applies them and answers.
void answer_set_unread(fw::App& app, fw::Invoke& call);

}  // namespace vyntra
