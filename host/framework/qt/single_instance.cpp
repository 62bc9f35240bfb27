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

QString runtime_dir() {
  QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
  if (dir.isEmpty()) dir = QDir::tempPath();
  return dir;
}

class SingleInstancePlugin : public QObject, public Plugin {
 public:
  explicit SingleInstancePlugin(SecondInstanceCallback callback) : callback_(std::move(callback)) {}
  std::string name() const override { return "single-instance"; }
  bool handle(App&, const std::string&, Invoke&) override { return false; }

  Status setup(App& app) override {
    const QString key = QString::fromStdString(single_instance_key(app.context().config.identifier));
    lock_ = std::make_unique<QLockFile>(runtime_dir() + "/" + key + ".lock");
    lock_->setStaleLockTime(0);  // only a lock whose owner is gone is stale
    if (!lock_->tryLock(0)) {
      hand_over(key);
      std::fflush(stdout);
      std::_Exit(0);
    }
    QLocalServer::removeServer(key);
    server_ = std::make_unique<QLocalServer>();
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(key)) return Status::failure("single instance: " + server_->errorString().toStdString());
    QObject::connect(server_.get(), &QLocalServer::newConnection, this, [this, &app] { accept(app); });
    return Status::success();
  }

 private:
  static void hand_over(const QString& key) {
    QJsonArray args;
    for (const QString& arg : QCoreApplication::arguments()) args.append(arg);
    QJsonObject message{{"args", args}, {"cwd", QDir::currentPath()}};
    const QByteArray data = QJsonDocument(message).toJson(QJsonDocument::Compact) + "\n";
    // The running instance may still be starting its server: retry briefly.
    for (int attempt = 0; attempt < 50; ++attempt) {
      QLocalSocket socket;
      socket.connectToServer(key);
      if (socket.waitForConnected(200)) {
        socket.write(data);
        socket.waitForBytesWritten(1000);
        socket.waitForReadyRead(1000);  // the running instance answers once it took the message
        return;
      }
      QThread::msleep(100);
    }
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
