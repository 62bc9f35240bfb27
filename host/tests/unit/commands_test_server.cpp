/*
 * Serves canned or generated answers over TLS from an event loop on its own thread. The
 * constructor starts that thread and waits until the server listens; from then on sockets are used
 * only there, while tests add routes and read requests under a mutex. Each connection carries one
 * request: accept gathers and records its head, then answer looks up the route and sends the body
 * whole, in paced pieces, or as fast as the client takes it.
 */
#include "commands_test_server.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSslConfiguration>
#include <QSslServer>
#include <QSslSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <functional>

namespace testsrv {

const TestCertificate& test_certificate() {
  // A static local is initialised once per process, even when several threads ask at the same
  // time.
  static const TestCertificate made = [] {
    // Static so that the directory outlives this lambda: the paths handed out must stay readable
    // until the program ends.
    static QTemporaryDir dir;
    TestCertificate c;
    c.cert_path = dir.filePath("cert.pem");
    c.key_path = dir.filePath("key.pem");
    QProcess openssl;
    openssl.start("openssl",
                  {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
                   c.key_path, "-out", c.cert_path, "-days", "2", "-subj", "/CN=localhost", "-addext",
                   "subjectAltName=DNS:localhost,IP:127.0.0.1", "-addext", "basicConstraints=critical,CA:TRUE"});
    // waitForFinished also returns false when openssl could not be started. Without a certificate
    // no server can run, so the whole test program stops here.
    if (!openssl.waitForFinished(30000) || openssl.exitCode() != 0) {
      std::fprintf(stderr, "openssl failed: %s\n", openssl.readAllStandardError().constData());
      std::abort();
    }
    QFile cert(c.cert_path), key(c.key_path);
    cert.open(QIODevice::ReadOnly);
    key.open(QIODevice::ReadOnly);
    c.certificate = QSslCertificate(cert.readAll(), QSsl::Pem);
    c.key = QSslKey(key.readAll(), QSsl::Ec, QSsl::Pem);
    if (c.certificate.isNull() || c.key.isNull()) {
      std::fprintf(stderr, "test certificate does not load\n");
      std::abort();
    }
    return c;
  }();
  return made;
}

// State shared by the test's thread and the server's. mu guards routes and requests; accept and
// answer run on the server's thread.
struct HttpsServer::Core {
  QThread thread;
  QObject* host = nullptr;  // lives on the thread
  QSslServer* server = nullptr;
  mutable std::mutex mu;
  std::map<QByteArray, Route> routes;
  std::vector<RecordedRequest> requests;

  void accept(QSslSocket* socket);
  void answer(QSslSocket* socket, const RecordedRequest& request);
};

namespace {

// Turns "GET /file HTTP/1.1" into method "GET" and target "/file"; a first line of fewer than two
// words gives nullopt. Lines without a name before a colon are skipped, and of a repeated header
// the last value stays.
std::optional<RecordedRequest> parse_head(const QByteArray& head) {
  const QList<QByteArray> lines = head.split('\n');
  if (lines.isEmpty()) return std::nullopt;
  const QList<QByteArray> first = lines[0].trimmed().split(' ');
  if (first.size() < 2) return std::nullopt;
  RecordedRequest r;
  r.method = first[0];
  r.target = first[1];
  for (qsizetype i = 1; i < lines.size(); ++i) {
    const QByteArray line = lines[i].trimmed();
    const qsizetype colon = line.indexOf(':');
    if (colon <= 0) continue;
    r.headers[line.left(colon).trimmed().toLower()] = line.mid(colon + 1).trimmed();
  }
  return r;
}

}  // namespace

void HttpsServer::Core::accept(QSslSocket* socket) {
  // A head may arrive over several reads, so the bytes are kept in a buffer shared with the
  // handler until the blank line shows up.
  auto buffer = std::make_shared<QByteArray>();
  QObject::connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
  QObject::connect(socket, &QSslSocket::readyRead, socket, [this, socket, buffer] {
    buffer->append(socket->readAll());
    const qsizetype end = buffer->indexOf("\r\n\r\n");
    if (end < 0) return;
    auto request = parse_head(buffer->left(end));
    buffer->clear();
    // The answer says Connection: close, so whatever the client sends after the head is ignored.
    QObject::disconnect(socket, &QSslSocket::readyRead, socket, nullptr);
    if (!request) return socket->abort();
    {
      // The lock must end before answer is called, because answer takes the same non-recursive
      // mutex.
      std::lock_guard lock(mu);
      requests.push_back(*request);
    }
    answer(socket, *request);
  });
}

void HttpsServer::Core::answer(QSslSocket* socket, const RecordedRequest& request) {
  // A copy, so a test may replace the route while this answer is still being sent.
  Route route;
  {
    std::lock_guard lock(mu);
    auto it = routes.find(request.target);
    if (it == routes.end()) {
      route.status = 404;
      route.reason = "Not Found";
      route.body = "no such route";
    } else {
      route = it->second;
    }
  }
  if (route.silent) return;
  const uint64_t length = route.generated_size ? route.generated_size : uint64_t(route.body.size());
  // A body of 500 bytes is declared as 2000, so the client is still waiting for 1500 when the
  // connection drops.
  const uint64_t declared = route.break_midway ? length * 2 + 1000 : length;
  QByteArray head = "HTTP/1.1 " + QByteArray::number(route.status) + " " + route.reason + "\r\n";
  head += "Content-Length: " + QByteArray::number(qulonglong(declared)) + "\r\n";
  head += "Connection: close\r\n";
  for (const auto& [name, value] : route.headers) head += name + ": " + value + "\r\n";
  head += "\r\n";
  socket->write(head);

  auto finish = [socket, broken = route.break_midway] {
    if (broken) {
      // Let the bytes go out, then drop the connection without a TLS close.
      socket->flush();
      QThread::msleep(50);
      socket->abort();
    } else {
      socket->disconnectFromHost();
    }
  };

  // Without a generated_size the body goes out at once, and any paced pieces are ignored.
  if (!route.generated_size) {
    socket->write(route.body);
    finish();
    return;
  }
  // Large bodies go out in pieces as the client takes them.
  constexpr qint64 kPiece = 256 * 1024;
  static const QByteArray pattern = [] {
    // One piece plus one period, so any piece is a slice of it.
    QByteArray bytes(qsizetype(kPiece + kPatternPeriod), Qt::Uninitialized);
    for (qsizetype i = 0; i < bytes.size(); ++i) bytes[i] = pattern_byte(uint64_t(i));
    return bytes;
  }();
  if (!route.paced.empty()) {
    auto pieces = std::make_shared<std::vector<Route::Piece>>(route.paced);
    auto sent = std::make_shared<uint64_t>(0);
    // Each pending pause holds the chain; a socket that goes away cancels it.
    auto next = std::make_shared<std::function<void(size_t)>>();
    *next = [socket, pieces, sent, length, finish, weak = std::weak_ptr(next)](size_t index) {
      if (index == pieces->size()) {
        // With a generated_size of 1000, pieces of 400 and 600 end the answer; 400 and 500 leave
        // the client waiting for 100 bytes.
        if (*sent == length) finish();
        return;  // otherwise the connection stays open and silent
      }
      // The function refers to itself only weakly, since a strong reference would keep it alive
      // forever. The pending timer holds the strong one.
      QTimer::singleShot((*pieces)[index].pause_ms, socket, [socket, pieces, sent, index, self = weak.lock()] {
        for (uint64_t left = (*pieces)[index].size; left > 0;) {
          const qint64 n = qint64(std::min<uint64_t>(kPiece, left));
          socket->write(pattern.constData() + (*sent % kPatternPeriod), n);
          *sent += uint64_t(n);
          left -= uint64_t(n);
        }
        socket->flush();
        (*self)(index + 1);
      });
    };
    (*next)(0);
    return;
  }
  auto sent = std::make_shared<uint64_t>(0);
  auto pump = [socket, sent, length, finish] {
    // Stops queuing once 1 MiB is waiting, so a huge body does not pile up in memory.
    // encryptedBytesWritten calls this again as the socket drains.
    while (*sent < length && socket->bytesToWrite() + socket->encryptedBytesToWrite() < 4 * kPiece) {
      const qint64 n = qint64(std::min<uint64_t>(kPiece, length - *sent));
      // After one piece of 262144 bytes the offset is 262144 % 65521 = 60, and the next slice
      // starts there. The extra period in the pattern keeps the slice inside it.
      socket->write(pattern.constData() + (*sent % kPatternPeriod), n);
      *sent += uint64_t(n);
      if (*sent == length) finish();
    }
  };
  QObject::connect(socket, &QSslSocket::encryptedBytesWritten, socket, pump);
  pump();
}

HttpsServer::HttpsServer() : core_(std::make_unique<Core>()) {
  const TestCertificate& cert = test_certificate();
  core_->thread.start();
  core_->host = new QObject;
  core_->host->moveToThread(&core_->thread);
  Core* core = core_.get();
  // The thread must already be running, or this blocking call would never return. Waiting also
  // means port_ is set before anyone can read it.
  QMetaObject::invokeMethod(
      core->host,
      [core, &cert, this] {
        // Created here and not in the constructor's own thread, because a child object must live
        // on its parent's thread.
        core->server = new QSslServer(core->host);
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setLocalCertificate(cert.certificate);
        tls.setPrivateKey(cert.key);
        tls.setPeerVerifyMode(QSslSocket::VerifyNone);
        core->server->setSslConfiguration(tls);
        QObject::connect(core->server, &QSslServer::pendingConnectionAvailable, core->host, [core] {
          while (core->server->hasPendingConnections())
            core->accept(static_cast<QSslSocket*>(core->server->nextPendingConnection()));
        });
        // Port 0 lets the system choose a free port, so test programs can run side by side.
        if (!core->server->listen(QHostAddress::LocalHost, 0)) {
          std::fprintf(stderr, "test server cannot listen\n");
          std::abort();
        }
        port_ = core->server->serverPort();
      },
      Qt::BlockingQueuedConnection);
}

HttpsServer::~HttpsServer() {
  QObject* host = core_->host;
  // The server is a child of host and goes with it, on the thread that uses it. Only then may the
  // loop be stopped, since this call needs it running.
  QMetaObject::invokeMethod(
      host, [host] { delete host; }, Qt::BlockingQueuedConnection);
  core_->thread.quit();
  core_->thread.wait();
}

std::string HttpsServer::url(const std::string& path, const std::string& host) const {
  return "https://" + host + ":" + std::to_string(port_) + path;
}

// The path has to equal the request's target exactly, query included. A second call for the same
// path replaces the route for later requests.
void HttpsServer::route(const QByteArray& path, Route route) {
  std::lock_guard lock(core_->mu);
  core_->routes[path] = std::move(route);
}

// Returns a copy in order of arrival. Requests are recorded before they are answered, so unknown
// and silent routes show up too.
std::vector<RecordedRequest> HttpsServer::requests() const {
  std::lock_guard lock(core_->mu);
  return core_->requests;
}

}  // namespace testsrv
