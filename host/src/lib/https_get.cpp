/*
 * Fetches one URL over TLS on a blocking socket and hands out the body piece by piece. open()
 * connects, sends the request and lets read_head() choose how the body is delimited; read() may
 * follow only once that has succeeded, and returns 0 at the end. Between reads, remaining_ counts
 * the bytes left of the body or of the current chunk, and ended_ stops further reads from touching
 * the socket. The socket waits have no time limit, so a silent server blocks the calling thread.
 */
#include "https_get.h"

#include <QNetworkProxy>
#include <QSslConfiguration>
#include <QSslError>
#include <QSslSocket>
#include <QStringList>

namespace vyntra {
namespace {

constexpr qsizetype kMaxHeadBytes = 64 * 1024;
// Must stay above kMaxHeadBytes: with a smaller buffer an endless line would fill it before
// fill_line() could see the limit passed.
constexpr qint64 kReadBufferBytes = 256 * 1024;

fw::Status malformed(const char* what) { return fw::Status::failure(std::string("malformed answer from the server: ") + what); }

}  // namespace

HttpsGet::HttpsGet() = default;
HttpsGet::~HttpsGet() = default;

// Names were lowered when stored, so the match ignores case. The first of duplicate headers wins,
// and a missing header looks the same as an empty one.
QByteArray HttpsGet::header(const QByteArray& name) const {
  const QByteArray lower = name.toLower();
  for (const auto& [key, value] : headers_)
    if (key == lower) return value;
  return {};
}

fw::Status HttpsGet::network_error(const char* what) {
  return fw::Status::failure(std::string(what) + ": " + socket_->errorString().toStdString());
}

fw::Status HttpsGet::open(const QUrl& url, const QList<QSslCertificate>& authorities,
                          const std::vector<std::pair<QByteArray, QByteArray>>& headers) {
  socket_ = std::make_unique<QSslSocket>();
  socket_->setProxy(QNetworkProxy::NoProxy);
  QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
  tls.setCaCertificates(authorities);
  tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
  socket_->setSslConfiguration(tls);
  // Memory stays flat: the socket holds at most this much of the answer,
  // little enough to stay in the processor's cache on its way to the file.
  socket_->setReadBufferSize(kReadBufferBytes);
  socket_->connectToHostEncrypted(url.host(), quint16(url.port(443)));
  if (!socket_->waitForEncrypted(-1)) {
    // Certificate problems are listed one by one here; other connection failures fall through to
    // the socket's own error text.
    const QList<QSslError> errors = socket_->sslHandshakeErrors();
    if (!errors.isEmpty()) {
      QStringList texts;
      for (const QSslError& error : errors) texts << error.errorString();
      return fw::Status::failure("SSL handshake failed: " + texts.join("; ").toStdString());
    }
    return network_error("cannot connect");
  }

  QByteArray target = url.path(QUrl::FullyEncoded).toUtf8();
  if (target.isEmpty()) target = "/";
  if (url.hasQuery()) target += "?" + url.query(QUrl::FullyEncoded).toUtf8();
  QByteArray host = url.host(QUrl::FullyEncoded).toUtf8();
  // QUrl gives an IPv6 host without brackets, but the Host header needs them: ::1 on port 8443
  // becomes [::1]:8443.
  if (host.contains(':')) host = "[" + host + "]";
  if (url.port() != -1 && url.port() != 443) host += ":" + QByteArray::number(url.port());
  QByteArray request = "GET " + target + " HTTP/1.1\r\nHost: " + host + "\r\n";
  for (const auto& [name, value] : headers) request += name + ": " + value + "\r\n";
  // The saved bytes are the body as sent: no transparent decompression.
  request += "Accept-Encoding: identity\r\nConnection: close\r\n\r\n";
  if (socket_->write(request) != request.size()) return network_error("cannot send the request");
  while (socket_->bytesToWrite() > 0)
    if (!socket_->waitForBytesWritten(-1)) return network_error("cannot send the request");
  return read_head();
}

fw::Status HttpsGet::fill_line(QByteArray& line) {
  while (!socket_->canReadLine()) {
    if (socket_->bytesAvailable() > kMaxHeadBytes) return malformed("a line too long");
    // A failed wait can still leave a complete line in the buffer when the server has closed, so
    // that is checked before giving up.
    if (!socket_->waitForReadyRead(-1) && !socket_->canReadLine())
      return network_error("the connection ended before the answer was complete");
  }
  line = socket_->readLine(kMaxHeadBytes);
  while (line.endsWith('\n') || line.endsWith('\r')) line.chop(1);
  return fw::Status::success();
}

fw::Status HttpsGet::read_head() {
  for (;;) {
    QByteArray line;
    if (auto s = fill_line(line); !s) return s;
    bool ok = false;
    // In "HTTP/1.1 200 OK" the space is at index 8, the code at 9 to 11 and the reason from 13.
    // Twelve characters are the least that hold a code; the reason is then empty.
    if (!line.startsWith("HTTP/1.") || line.size() < 12 || line[8] != ' ') return malformed("no status line");
    status_ = line.mid(9, 3).toInt(&ok);
    if (!ok || status_ < 100 || status_ > 999) return malformed("no status");
    reason_ = line.mid(13).trimmed();
    // Drops the headers of an interim answer, so only those of the final one remain.
    headers_.clear();
    qsizetype total = 0;
    for (;;) {
      if (auto s = fill_line(line); !s) return s;
      if (line.isEmpty()) break;
      total += line.size();
      if (total > kMaxHeadBytes) return malformed("a head too long");
      const qsizetype colon = line.indexOf(':');
      if (colon <= 0) return malformed("a header without a name");
      headers_.emplace_back(line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed());
    }
    if (status_ >= 200) break;  // 1xx answers precede the real one
  }

  // Chunked framing takes precedence over any Content-Length. With remaining_ at 0, the first
  // read() fetches a chunk size line.
  if (header("transfer-encoding").toLower().contains("chunked")) {
    framing_ = Framing::Chunked;
    remaining_ = 0;
  } else if (const QByteArray length = header("content-length"); !length.isEmpty()) {
    bool ok = false;
    remaining_ = length.toULongLong(&ok);
    if (!ok) return malformed("an invalid Content-Length");
    framing_ = Framing::Length;
    ended_ = remaining_ == 0;
  } else {
    framing_ = Framing::UntilClose;
  }
  // These statuses carry no body, whatever the headers announce.
  if (status_ == 204 || status_ == 304) ended_ = true;
  return fw::Status::success();
}

// Returns 0 only when the connection has ended; read() decides whether that is a proper end or a
// cut-off body.
fw::Result<size_t> HttpsGet::read_raw(char* into, size_t size) {
  for (;;) {
    const qint64 n = socket_->read(into, qint64(size));
    if (n > 0) return size_t(n);
    if (n < 0) return fw::Error{network_error("cannot read the answer").error()};
    if (socket_->state() != QAbstractSocket::ConnectedState) return size_t(0);
    // Bytes that arrived together with the close are still read on the next round.
    if (!socket_->waitForReadyRead(-1) && socket_->bytesAvailable() == 0) {
      if (socket_->error() == QAbstractSocket::RemoteHostClosedError ||
          socket_->state() != QAbstractSocket::ConnectedState)
        return size_t(0);
      return fw::Error{network_error("cannot read the answer").error()};
    }
  }
}

fw::Status HttpsGet::next_chunk() {
  QByteArray line;
  if (auto s = fill_line(line); !s) return s;
  const qsizetype extension = line.indexOf(';');
  bool ok = false;
  // The size is hexadecimal and anything after a semicolon is ignored: "1a;x" gives 26.
  remaining_ = (extension < 0 ? line : line.left(extension)).trimmed().toULongLong(&ok, 16);
  if (!ok) return malformed("an invalid chunk size");
  if (remaining_ > 0) return fw::Status::success();
  // The last chunk: trailers up to an empty line.
  do {
    if (auto s = fill_line(line); !s) return s;
  } while (!line.isEmpty());
  ended_ = true;
  return fw::Status::success();
}

fw::Result<size_t> HttpsGet::read(char* into, size_t size) {
  if (ended_ || size == 0) return size_t(0);
  if (framing_ == Framing::Chunked && remaining_ == 0) {
    if (auto s = next_chunk(); !s) return fw::Error{s.error()};
    if (ended_) return size_t(0);
  }
  // Never asks for bytes past the body or current chunk, since what follows a chunk is framing
  // that fill_line() must read.
  const size_t want = framing_ == Framing::UntilClose ? size : size_t(std::min<uint64_t>(size, remaining_));
  auto got = read_raw(into, want);
  if (!got) return got;
  if (*got == 0) {
    if (framing_ != Framing::UntilClose)
      return fw::Error{"the connection closed before the whole body arrived"};
    ended_ = true;
    return size_t(0);
  }
  if (framing_ == Framing::UntilClose) return got;
  remaining_ -= *got;
  if (remaining_ == 0) {
    if (framing_ == Framing::Length) {
      ended_ = true;
    } else {
      // A chunk's data is followed by a line break of its own. For "5", "hello", the fifth byte
      // brings remaining_ to 0 and the empty rest of that line is consumed here, leaving the next
      // size line first in the buffer.
      QByteArray crlf;
      if (auto s = fill_line(crlf); !s) return fw::Error{s.error()};
      if (!crlf.isEmpty()) return fw::Error{malformed("a chunk longer than declared").error()};
    }
  }
  return got;
}

}  // namespace vyntra
