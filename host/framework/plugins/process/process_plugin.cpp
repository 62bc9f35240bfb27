#include <QCoreApplication>
#include <QProcess>
#include <cstdlib>

#include "../plugins.h"
#include "restart.h"

namespace fw::plugins {
namespace {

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
    if (!QProcess::startDetached(launch.program, launch.arguments)) {
      call.responder->reject_text("restart failed: could not start the program");
      return;
    }
    call.responder->resolve(QJsonValue::Null);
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
