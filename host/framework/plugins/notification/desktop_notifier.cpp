#include "desktop_notifier.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QVariantMap>

#include "markup.h"

namespace fw::plugins {
namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");
const QString kAppName = QStringLiteral("Vyntra");
const QString kDesktopEntry = QStringLiteral("ru.tamiska.vyntra");

template <class OnReply>
void watch(const QDBusPendingCall& call, OnReply on_reply) {
  auto* watcher = new QDBusPendingCallWatcher(call);
  QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                   [on_reply](QDBusPendingCallWatcher* w) {
                     on_reply(*w);
                     w->deleteLater();
                   });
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
  watch(QDBusConnection::sessionBus().asyncCall(ask), [this](QDBusPendingCallWatcher& w) {
    QDBusPendingReply<QStringList> reply = w;
    asking_capabilities_ = false;
    // Without an answer the service is treated as plain text and asked again next time.
    if (reply.isValid()) capabilities_ = reply.value();
    const QStringList caps = capabilities_.value_or(QStringList());
    auto pending = std::move(waiting_);
    waiting_.clear();
    for (const Pending& p : pending) {
      if (!reply.isValid()) {
        if (p.done) p.done(fw::Status::failure("notification service unavailable: " + reply.error().message().toStdString()));
        continue;
      }
      send(p.title, p.body, p.done);
    }
  });
}

void DesktopNotifier::send(const QString& title, const QString& body, const Done& done) {
  QDBusMessage notify = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
  QVariantMap hints;
  hints.insert(QStringLiteral("desktop-entry"), kDesktopEntry);
  // The summary is plain text by the protocol; only the body may carry markup.
  notify << kAppName << uint(0) << QString() << title << notification_body(body, capabilities_.value_or(QStringList()))
         << QStringList() << hints << int(-1);
  watch(QDBusConnection::sessionBus().asyncCall(notify), [done](QDBusPendingCallWatcher& w) {
    QDBusPendingReply<uint> reply = w;
    if (!done) return;
    if (reply.isValid())
      done(fw::Status::success());
    else
      done(fw::Status::failure("notification service unavailable: " + reply.error().message().toStdString()));
  });
}

}  // namespace fw::plugins
