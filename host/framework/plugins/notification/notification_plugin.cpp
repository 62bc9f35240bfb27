/*
 * Connects the page's notification calls to the DesktopNotifier. Permission questions are answered
 * at once with a fixed grant, without asking the user, while notify answers only when the notifier
 * reports back. The plugin also supplies the page script whose Notification class calls these
 * commands.
 */
#include <QJsonObject>

#include "../call_args.h"
#include "../plugins.h"
#include "desktop_notifier.h"
#include "page_script.h"

namespace fw::plugins {
namespace {

class NotificationPlugin : public fw::Plugin {
 public:
  std::string name() const override { return "notification"; }

  bool handle(App& /*app*/, const std::string& command, Invoke& call) override {
    if (command == "notify") {
      notify(call);
      return true;
    }
    if (command == "is_permission_granted") {
      call.responder->resolve(true);
      return true;
    }
    if (command == "request_permission" || command == "permission_state") {
      call.responder->resolve(QStringLiteral("granted"));
      return true;
    }
    return false;
  }

  std::string page_script() const override { return notification_page_script(); }

 private:
  static void notify(Invoke& call) {
    const QJsonObject args = call_object(call);
    // The page sends {options: {title, body}}; a bare {title, body} is taken too.
    const QJsonObject options =
        args.value(QLatin1String("options")).isObject() ? args.value(QLatin1String("options")).toObject() : args;
    // A missing title or body becomes an empty string; the call is not rejected for it.
    const QString title = string_arg(options, "title").value_or(QString());
    const QString body = string_arg(options, "body").value_or(QString());
    // Copied for the callback, which runs after notify() has returned.
    auto responder = call.responder;
    DesktopNotifier::instance().show(title, body, [responder](const fw::Status& status) {
      if (status.ok())
        responder->resolve(QJsonValue::Null);
      else
        responder->reject_text(status.error());
    });
  }
};

}  // namespace

std::unique_ptr<fw::Plugin> make_notification_plugin(const QJsonObject& /*settings*/) {
  return std::make_unique<NotificationPlugin>();
}

// No callback is given, so the caller does not learn whether the service took it. Call it on the
// main thread, as DesktopNotifier requires.
void present_web_notification(const QString& title, const QString& body) {
  DesktopNotifier::instance().show(title, body);
}

}  // namespace fw::plugins
