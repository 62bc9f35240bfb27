#pragma once
// An asynchronous call on the session bus whose answer (a reply or an error)
// always arrives on the main thread, also when no bus is there at all.
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QTimer>
#include <functional>

namespace fw::plugins {

inline void call_session_bus(const QDBusMessage& message, std::function<void(const QDBusMessage& answer)> on_answer) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) {
    const QDBusMessage error = message.createErrorReply(QDBusError::Disconnected, QStringLiteral("no session bus"));
    QTimer::singleShot(0, [error, on_answer = std::move(on_answer)] { on_answer(error); });
    return;
  }
  auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(message));
  QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                   [on_answer = std::move(on_answer)](QDBusPendingCallWatcher* w) {
                     on_answer(w->reply());
                     w->deleteLater();
                   });
}

}  // namespace fw::plugins
