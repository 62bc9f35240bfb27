#pragma once
// Fixtures for the updater tests: program trees, their archives and a small
// loopback HTTP server.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <map>

namespace updater_test {

inline void write_file(const QString& path, const QByteArray& data,
                       QFile::Permissions perms = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup |
                                                  QFile::ReadOther) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
  file.write(data);
  file.close();
  file.setPermissions(perms);
}

inline QByteArray read_file(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

constexpr QFile::Permissions kExecutable = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                                           QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther;

// A tree as `cmake --install` lays it out, marked with `version`.
inline void make_program_tree(const QString& root, const QByteArray& version) {
  write_file(root + "/bin/vyntra", "#!/bin/sh\necho " + version + "\n", kExecutable);
  write_file(root + "/share/vyntra/version", version);
}

inline QByteArray tar(const QStringList& args) {
  QProcess process;
  process.setProcessChannelMode(QProcess::MergedChannels);
  process.start("tar", args);
  EXPECT_TRUE(process.waitForFinished(60000));
  EXPECT_EQ(process.exitCode(), 0) << process.readAll().toStdString();
  return process.readAll();
}

// Packs the contents of `tree` (as "./bin/vyntra", ...) into `archive`.
inline QByteArray pack(const QString& tree, const QString& archive, bool gzip = true) {
  tar({gzip ? "-czf" : "-cf", archive, "-C", tree, "."});
  return read_file(archive);
}

// Names in `dir`, dot files included.
inline QStringList entries(const QString& dir) {
  return QDir(dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
}

// Serves fixed answers on 127.0.0.1, one request per connection.
class HttpServer : public QObject {
 public:
  struct Answer {
    int status = 200;
    QByteArray body;
    bool hang = false;  // accept the request and never answer
  };
  std::map<QString, Answer> routes;
  std::vector<QString> requests;

  HttpServer() {
    server_.listen(QHostAddress::LocalHost);
    QObject::connect(&server_, &QTcpServer::newConnection, this, [this] {
      while (QTcpSocket* socket = server_.nextPendingConnection()) {
        socket->setParent(this);
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { serve(socket); });
      }
    });
  }
  QString url(const QString& path) const {
    return QString("http://127.0.0.1:%1%2").arg(server_.serverPort()).arg(path);
  }

 private:
  void serve(QTcpSocket* socket) {
    QByteArray& buffer = pending_[socket];
    buffer += socket->readAll();
    if (!buffer.contains("\r\n\r\n")) return;
    QString path = QString::fromLatin1(buffer.split(' ').value(1));
    requests.push_back(path);
    auto it = routes.find(path);
    Answer answer = it == routes.end() ? Answer{404, "not found"} : it->second;
    if (answer.hang) return;
    QByteArray head = "HTTP/1.1 " + QByteArray::number(answer.status) +
                      " X\r\nContent-Length: " + QByteArray::number(answer.body.size()) +
                      "\r\nConnection: close\r\n\r\n";
    socket->write(head + answer.body);
    socket->disconnectFromHost();
  }

  QTcpServer server_;
  std::map<QTcpSocket*, QByteArray> pending_;
};

}  // namespace updater_test
