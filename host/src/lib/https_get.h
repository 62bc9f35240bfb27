#pragma once
// One HTTPS GET over a TLS socket of its own, read by the calling thread
// with blocking calls: the head first, then the body piece by piece straight
// into the caller's memory. HTTP/1.1, no proxy, no connection reuse, no
// time-out of its own, and no headers beyond the ones the caller names
// (Host, Connection and Accept-Encoding aside).
#include <QByteArray>
#include <QList>
#include <QSslCertificate>
#include <QUrl>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "framework/core/result.h"

class QSslSocket;

namespace vyntra {

class HttpsGet {
 public:
  HttpsGet();
  ~HttpsGet();
  HttpsGet(const HttpsGet&) = delete;
  HttpsGet& operator=(const HttpsGet&) = delete;

  // Connects, sends the request and reads the response head (informational
  // answers skipped). The error text names what failed (TLS, network, a
  // malformed answer).
  fw::Status open(const QUrl& url, const QList<QSslCertificate>& authorities,
                  const std::vector<std::pair<QByteArray, QByteArray>>& headers);

  int status() const { return status_; }
  const QByteArray& reason() const { return reason_; }
  // The value of the named header (compared without case); empty when absent.
  QByteArray header(const QByteArray& name) const;

  // Reads up to `size` bytes of the body into `into`: the count, 0 once the
  // body has ended, or an error (the connection broke, a malformed chunk).
  fw::Result<size_t> read(char* into, size_t size);

 private:
  fw::Status read_head();
  fw::Result<size_t> read_raw(char* into, size_t size);
  fw::Status fill_line(QByteArray& line);
  fw::Status next_chunk();
  fw::Status network_error(const char* what);

  std::unique_ptr<QSslSocket> socket_;
  int status_ = 0;
  QByteArray reason_;
  std::vector<std::pair<QByteArray, QByteArray>> headers_;
  // Body framing: a declared length, chunks, or everything until the end.
  enum class Framing { Length, Chunked, UntilClose } framing_ = Framing::UntilClose;
  uint64_t remaining_ = 0;  // of the declared length, or of the current chunk
  bool ended_ = false;
};

}  // namespace vyntra
