#include "single_instance.h"

#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>
#include <QThread>
#include <cstdio>
#include <cstdlib>

#include "config/app_context.h"

namespace fw::qt {
namespace {

// The user's private runtime folder (XDG_RUNTIME_DIR, or the private folder
// Qt makes for the user when it is not set): the lock and the socket live
// there together, out of other users' reach.
QString runtime_dir() { return QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation); }

class SingleInstancePlugin : public QObject, public Plugin {
 public:
  explicit SingleInstancePlugin(SecondInstanceCallback callback) : callback_(std::move(callback)) {}
  std::string name() const override { return "single-instance"; }
  bool handle(App&, const std::string&, Invoke&) override { return false; }

  Status setup(App& app) override {
    const QString dir = runtime_dir();
    if (dir.isEmpty()) return Status::failure("single instance: no private runtime folder");
    const QString key = QString::fromStdString(single_instance_key(app.context().config.identifier));
    const QString socket_path = dir + "/" + key;
    lock_ = std::make_unique<QLockFile>(dir + "/" + key + ".lock");
    lock_->setStaleLockTime(0);  // only a lock whose owner is gone is stale
    if (!lock_->tryLock(0)) {
      if (hand_over(socket_path)) {
        std::fflush(stdout);
        std::_Exit(0);
      }
      // Nobody answers at the socket: the holder of the lock is not a live
      // instance of ours, so this launch carries on as the first one.
      if (!lock_->tryLock(0)) std::fprintf(stderr, "vyntra: no running instance answers; starting anyway\n");
    }
    QLocalServer::removeServer(socket_path);
    server_ = std::make_unique<QLocalServer>();
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(socket_path))
      return Status::failure("single instance: " + server_->errorString().toStdString());
    QObject::connect(server_.get(), &QLocalServer::newConnection, this, [this, &app] { accept(app); });
    return Status::success();
  }

 private:
  // True once the running instance took the message.
  static bool hand_over(const QString& socket_path) {
    QJsonArray args;
    for (const QString& arg : QCoreApplication::arguments()) args.append(arg);
    QJsonObject message{{"args", args}, {"cwd", QDir::currentPath()}};
    const QByteArray data = QJsonDocument(message).toJson(QJsonDocument::Compact) + "\n";
    // The running instance may still be starting its server: retry briefly.
    for (int attempt = 0; attempt < 50; ++attempt) {
      QLocalSocket socket;
      socket.connectToServer(socket_path);
      if (socket.waitForConnected(200)) {
        socket.write(data);
        socket.waitForBytesWritten(1000);
        // The running instance answers once it took the message.
        while (socket.canReadLine() || socket.waitForReadyRead(5000))
          if (socket.canReadLine()) return socket.readLine().trimmed() == "ok";
        return false;
      }
      QThread::msleep(100);
    }
    return false;
  }

  void accept(App& app) {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
      QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
      QObject::connect(socket, &QLocalSocket::readyRead, this, [this, socket, &app] {
        buffers_[socket] += socket->readAll();
        QByteArray& buffer = buffers_[socket];
        int end = buffer.indexOf('\n');
        if (end < 0) {
          if (buffer.size() > 1 << 20) socket->abort();
          return;
        }
        QJsonObject message = QJsonDocument::fromJson(buffer.left(end)).object();
        buffers_.erase(socket);
        socket->write("ok\n");
        socket->flush();
        socket->disconnectFromServer();
        std::vector<std::string> args;
        const QJsonArray list = message.value("args").toArray();
        for (int i = 1; i < list.size(); ++i) args.push_back(list[i].toString().toStdString());
        callback_(app, args, message.value("cwd").toString().toStdString());
      });
    }
  }

  SecondInstanceCallback callback_;
  std::unique_ptr<QLockFile> lock_;
  std::unique_ptr<QLocalServer> server_;
  std::map<QLocalSocket*, QByteArray> buffers_;
};

}  // namespace

std::string single_instance_key(const std::string& identifier) {
  return identifier + "-" + std::to_string(getuid()) + "-si";
}

std::unique_ptr<Plugin> make_single_instance_plugin(SecondInstanceCallback callback) {
  return std::make_unique<SingleInstancePlugin>(std::move(callback));
}

}  // namespace fw::qt
