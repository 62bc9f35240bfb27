/*
 * Restarts the program on the page's request. A detached helper is started first and waits for
 * this process to end; the page then gets its answer and the exit begins. If the helper cannot be
 * started, the program keeps running and the call is rejected.
 */
#include <dirent.h>
#include <fcntl.h>
#include <linux/close_range.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QProcess>
#include <cstdlib>

#include "../plugins.h"
#include "restart.h"

namespace fw::plugins {
namespace {

// The new program must not inherit this one's files and sockets: an inherited
// listening socket would keep its own from binding the same address.
void close_descriptors_on_exec() {
  // Marks descriptors from 3 up instead of closing them, so this process can go on using them
  // until it exits. If the call fails, the loop below sets the same flag one by one.
  if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) == 0) return;
  DIR* dir = ::opendir("/proc/self/fd");
  if (!dir) return;
  const int own = ::dirfd(dir);
  while (dirent* entry = ::readdir(dir)) {
    char* end = nullptr;
    const long fd = std::strtol(entry->d_name, &end, 10);
    // Skips "." and "..", which are not numbers, the three standard streams, and the descriptor
    // that the directory listing itself uses.
    if (*end != '\0' || end == entry->d_name || fd <= 2 || fd == own) continue;
    const int flags = ::fcntl(int(fd), F_GETFD);
    if (flags >= 0) ::fcntl(int(fd), F_SETFD, flags | FD_CLOEXEC);
  }
  ::closedir(dir);
}

class ProcessPlugin : public fw::Plugin {
 public:
  std::string name() const override { return "process"; }

  bool handle(App& app, const std::string& command, Invoke& call) override {
    if (command != "restart") return false;
    restart(app, call);
    return true;
  }

 private:
  static void restart(App& app, Invoke& call) {
    QStringList arguments;
    for (const std::string& arg : app.args()) arguments.push_back(QString::fromStdString(arg));
    const Launch launch =
        relaunch_after_exit(QCoreApplication::applicationPid(), QCoreApplication::applicationFilePath(), arguments);
    // Must come before the start, because the flag takes effect when the child executes its
    // program.
    close_descriptors_on_exec();
    if (!QProcess::startDetached(launch.program, launch.arguments)) {
      call.responder->reject_text("restart failed: could not start the program");
      return;
    }
    call.responder->resolve(QJsonValue::Null);
    // The helper is already waiting for this process to end, so a refused exit request is followed
    // by a direct cleanup and exit.
    const fw::Status exit = app.request_exit(0);
    if (!exit.ok()) {
      app.cleanup_before_exit();
      std::exit(0);
    }
  }
};

}  // namespace

std::unique_ptr<fw::Plugin> make_process_plugin(const QJsonObject& /*settings*/) {
  return std::make_unique<ProcessPlugin>();
}

}  // namespace fw::plugins
