/*
 * Sends notifications over D-Bus after asking the service for its capabilities, which decide
 * whether the body is escaped. show() parks requests in waiting_ until that answer arrives, then
 * sends them in order; once the capabilities are known, requests go straight to send().
 */
#include "desktop_notifier.h"

#include <QDBusMessage>
#include <QVariantMap>

#include "../dbus_call.h"
#include "markup.h"

namespace fw::plugins {
namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");
const QString kAppName = QStringLiteral("Vyntra");
const QString kDesktopEntry = QStringLiteral("ru.tamiska.vyntra");

fw::Status unavailable(const QDBusMessage& error) {
  return fw::Status::failure("notification service unavailable: " + error.errorMessage().toStdString());
}

}  // namespace

DesktopNotifier& DesktopNotifier::instance() {
  static DesktopNotifier notifier;
  return notifier;
}

void DesktopNotifier::show(const QString& title, const QString& body, Done done) {
  if (capabilities_) {
    send(title, body, done);
    return;
  }
  waiting_.push_back({title, body, std::move(done)});
  if (asking_capabilities_) return;
  asking_capabilities_ = true;
  QDBusMessage ask = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("GetCapabilities"));
  call_session_bus(ask, [this](const QDBusMessage& answer) {
    // Cleared before the callbacks run, so that a show() called from one of them can ask again
    // after a failure.
    asking_capabilities_ = false;
    const bool ok = answer.type() == QDBusMessage::ReplyMessage;
    // Without an answer the service is asked again with the next notification.
    if (ok) capabilities_ = answer.arguments().value(0).toStringList();
    // Taken out of the member first: a done callback may call show(), which appends to waiting_
    // and would disturb the loop.
    auto pending = std::move(waiting_);
    waiting_.clear();
    for (const Pending& p : pending) {
      if (ok)
        send(p.title, p.body, p.done);
      else if (p.done)
        p.done(unavailable(answer));
    }
  });
}

// Argument types must match the D-Bus signature of Notify exactly, hence the uint and int casts; 0
// replaces no earlier notification and -1 leaves the display time to the service.
void DesktopNotifier::send(const QString& title, const QString& body, const Done& done) {
  QDBusMessage notify = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
  QVariantMap hints;
  hints.insert(QStringLiteral("desktop-entry"), kDesktopEntry);
  // The summary is plain text by the protocol; only the body may carry markup.
  notify << kAppName << uint(0) << QString() << title << notification_body(body, capabilities_.value_or(QStringList()))
         << QStringList() << hints << int(-1);
  call_session_bus(notify, [done](const QDBusMessage& answer) {
    if (!done) return;
    done(answer.type() == QDBusMessage::ReplyMessage ? fw::Status::success() : unavailable(answer));
  });
}

}  // namespace fw::plugins
