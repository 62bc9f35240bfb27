// A stand-in desktop notification service for tests: owns
// org.freedesktop.Notifications on the session bus and prints every Notify
// call as one JSON line on stdout. It prints {"ready":true} once it owns the name.
#include <sys/prctl.h>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QJsonDocument>
#include <QJsonObject>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

#include <csignal>
#include <cstdio>

namespace {

// Flushes after each line because stdout is fully buffered when it is a pipe, and a test waiting
// for the line would otherwise see nothing. JSON escapes line breaks inside strings, so a body of
// several lines still gives one output line.
void print_line(const QJsonObject& object) {
  std::fputs(QJsonDocument(object).toJson(QJsonDocument::Compact).constData(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

}  // namespace

// The public slots become D-Bus methods through ExportAllSlots in main, under the interface named
// in the class info. Slot names and parameter types form the wire signature, so changing either
// breaks callers.
class FakeNotifications : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

 public slots:
  QStringList GetCapabilities() { return {QStringLiteral("body"), QStringLiteral("body-markup")}; }

  uint Notify(const QString& app_name, uint replaces_id, const QString& app_icon, const QString& summary,
              const QString& body, const QStringList& actions, const QVariantMap& hints, int expire_timeout) {
    QJsonObject hint_values;
    // Hints go through QVariant::toString, so a hint with no text form, such as raw image data,
    // keeps its key but prints as an empty string.
    for (auto it = hints.begin(); it != hints.end(); ++it) hint_values.insert(it.key(), it.value().toString());
    print_line({{"app_name", app_name},
                {"replaces_id", static_cast<qint64>(replaces_id)},
                {"app_icon", app_icon},
                {"summary", summary},
                {"body", body},
                {"actions", QJsonValue::fromVariant(actions)},
                {"hints", hint_values},
                {"expire_timeout", expire_timeout}});
    // Ids count up from 1, because the protocol does not use 0 as a notification id.
    return ++last_id_;
  }

  void CloseNotification(uint /*id*/) {}

  // The return value is the first D-Bus out argument and the non-const references follow it, so
  // the reply carries name, vendor, version and spec version in that order.
  QString GetServerInformation(QString& vendor, QString& version, QString& spec_version) {
    vendor = QStringLiteral("vyntra-tests");
    version = QStringLiteral("1");
    spec_version = QStringLiteral("1.2");
    return QStringLiteral("fake_notifyd");
  }

 private:
  uint last_id_ = 0;
};

int main(int argc, char** argv) {
  // Never outlive the test that started it.
  ::prctl(PR_SET_PDEATHSIG, SIGTERM);
  QCoreApplication app(argc, argv);
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) {
    std::fprintf(stderr, "fake_notifyd: no session bus\n");
    return 1;
  }
  FakeNotifications service;
  // The object is registered before the name is claimed, so a client that sees the name appear
  // finds the object already there.
  if (!bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &service,
                          QDBusConnection::ExportAllSlots)) {
    std::fprintf(stderr, "fake_notifyd: cannot register the object\n");
    return 1;
  }
  if (!bus.registerService(QStringLiteral("org.freedesktop.Notifications"))) {
    std::fprintf(stderr, "fake_notifyd: the name is taken: %s\n", bus.lastError().message().toLocal8Bit().constData());
    return 1;
  }
  // Printed after both registrations have succeeded, so a test may send notifications as soon as
  // it reads this line.
  print_line({{"ready", true}});
  return app.exec();
}

#include "fake_notifyd.moc"
