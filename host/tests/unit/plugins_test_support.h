#pragma once
// Shared bits of the plugin tests: calling a plugin the way the framework does.
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QJsonObject>
#include <memory>

#include "fake_framework.h"
#include "framework/core/plugin.h"

namespace plugins_test {

struct Answer {
  std::shared_ptr<fake::RecordingResponder> responder = std::make_shared<fake::RecordingResponder>();
  bool handled = false;
  int answers() {
    std::lock_guard lock(responder->mu);
    return responder->answers;
  }
};

inline Answer call(fw::Plugin& plugin, fake::FakeApp& app, const std::string& command, fw::InvokeBody body,
                   std::map<std::string, std::string> headers = {}) {
  Answer answer;
  fw::Invoke invoke = fake::make_call("plugin:" + plugin.name() + "|" + command, std::move(body), answer.responder);
  invoke.headers = std::move(headers);
  answer.handled = plugin.handle(app, command, invoke);
  return answer;
}

// Runs the event loop until the call is answered or the time is up.
inline bool wait_for_answer(Answer& answer, int ms = 5000) {
  QDeadlineTimer deadline(ms);
  while (answer.answers() == 0 && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  return answer.answers() > 0;
}

}  // namespace plugins_test
