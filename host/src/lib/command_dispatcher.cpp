/*
 * Routes a call to its command by exact name and sees that it gets answered. Downloads and image
 * copies move the call into a spawned task, while an unread update is read, applied and answered
 * before the dispatcher returns.
 */
#include "command_dispatcher.h"

#include <exception>
#include <utility>

#include "copy_image.h"
#include "download_file.h"
#include "framework/core/args.h"
#include "set_unread.h"

namespace vyntra {
namespace {

// A task must answer its call whatever happens inside it.
template <class Work>
void spawn_answering(fw::App& app, fw::Invoke& call, Work work) {
  // The call is moved into the task, so the caller must not use it afterwards; the app is held by
  // reference and has to outlive the task.
  app.spawn([&app, call = std::move(call), work]() mutable {
    // Taken before the work runs, so the handlers below can still reject the call if the work
    // moved from it before throwing.
    auto responder = call.responder;
    try {
      work(app, call);
    } catch (const std::exception& e) {
      if (responder) responder->reject_text(std::string("internal error: ") + e.what());
    } catch (...) {
      if (responder) responder->reject_text("internal error");
    }
  });
}

}  // namespace

void spawn_copy_image(fw::App& app, fw::Invoke& call) { spawn_answering(app, call, copy_image); }

void spawn_download_file(fw::App& app, fw::Invoke& call) { spawn_answering(app, call, download_file); }

// Every argument is read before set_unread() runs, so a bad one rejects the call with nothing
// applied.
void answer_set_unread(fw::App& app, fw::Invoke& call) {
  auto count = fw::read_u32(call, "count");
  if (!count) return call.responder->reject_text(count.error());
  auto tray = fw::read_optional_bytes(call, "tray");
  if (!tray) return call.responder->reject_text(tray.error());
  auto overlay = fw::read_optional_bytes(call, "overlay");
  if (!overlay) return call.responder->reject_text(overlay.error());

  const fw::Status status = set_unread(app, *count, *tray, *overlay);
  if (!status) return call.responder->reject_text(status.error());
  call.responder->resolve(QJsonValue(QJsonValue::Null));
}

bool command_dispatcher(fw::App& app, fw::Invoke& call) {
  if (call.command == "download_file") {
    spawn_download_file(app, call);
    return true;
  }
  if (call.command == "copy_image") {
    spawn_copy_image(app, call);
    return true;
  }
  if (call.command == "set_unread") {
    answer_set_unread(app, call);
    return true;
  }
  return false;
}

}  // namespace vyntra
