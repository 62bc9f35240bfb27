// A stand-in for the desktop's tray host: owns the StatusNotifierWatcher name
// on the session bus so that programs show their tray icons over D-Bus, and
// prints every registered item as a line "registered <service> <path>".
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QObject>
#include <QStringList>
#include <cstdio>

// QDBusContext gives the slots access to the D-Bus message being handled, which
// RegisterStatusNotifierItem needs to find its sender.
class Watcher : public QObject, protected QDBusContext {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
  Q_PROPERTY(bool IsStatusNotifierHostRegistered READ hostRegistered)
  Q_PROPERTY(int ProtocolVersion READ protocolVersion)
  Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ items)

 public:
  // Reports a host as present so that programs which check this property go on to show their icon
  // over D-Bus.
  bool hostRegistered() const { return true; }
  int protocolVersion() const { return 0; }
  QStringList items() const { return items_; }

 public slots:
  // The argument may be a bus name or an object path. ":1.42" prints "registered :1.42
  // /StatusNotifierItem", while "/my/item" sent by :1.42 prints "registered :1.42 /my/item".
  void RegisterStatusNotifierItem(const QString& service) {
    QString name = service;
    QString path = QStringLiteral("/StatusNotifierItem");
    if (service.startsWith('/')) {
      // A path alone does not say whose object it is, so the sender's unique bus name is used.
      // message() is valid only while a D-Bus call is being handled.
      name = message().service();
      path = service;
    }
    // The list and the signal carry just the bus name; the path appears in the printed line alone.
    items_ << name;
    std::printf("registered %s %s\n", qPrintable(name), qPrintable(path));
    std::fflush(stdout);
    emit StatusNotifierItemRegistered(name);
  }
  void RegisterStatusNotifierHost(const QString&) {}

 signals:
  void StatusNotifierItemRegistered(const QString& service);
  void StatusNotifierItemUnregistered(const QString& service);
  void StatusNotifierHostRegistered();

 private:
  QStringList items_;
};

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  auto bus = QDBusConnection::sessionBus();
  Watcher watcher;
  // The || stops at a failed object registration, so the name is claimed only once the object can
  // answer.
  if (!bus.registerObject(
          "/StatusNotifierWatcher", &watcher,
          QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals | QDBusConnection::ExportAllProperties) ||
      !bus.registerService("org.kde.StatusNotifierWatcher")) {
    std::fprintf(stderr, "fake_tray_host: cannot own org.kde.StatusNotifierWatcher\n");
    return 1;
  }
  std::printf("ready\n");
  std::fflush(stdout);
  return app.exec();
}

#include "fake_tray_host.moc"
