#pragma once
// A small HTTPS server on 127.0.0.1 for download tests and benchmarks. It
// runs on a thread of its own, so the code under test may block the caller.
#include <QByteArray>
#include <QSslCertificate>
#include <QSslKey>
#include <QString>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace testsrv {

// A self-signed certificate for localhost and 127.0.0.1, made with openssl
// the first time it is asked for.
struct TestCertificate {
  QString cert_path;
  QString key_path;
  QSslCertificate certificate;
  QSslKey key;
};
const TestCertificate& test_certificate();

struct RecordedRequest {
  QByteArray method;
  QByteArray target;
  std::map<QByteArray, QByteArray> headers;  // names in lower case
};

struct Route {
  int status = 200;
  QByteArray reason = "OK";
  QByteArray body;
  // Streams this many bytes of a fixed pattern instead of body (for large files).
  uint64_t generated_size = 0;
  std::vector<std::pair<QByteArray, QByteArray>> headers;
  // Declares a longer body than is sent and then closes the connection.
  bool break_midway = false;
  // Reads the request and then sends nothing at all, keeping the connection open.
  bool silent = false;
  // Sends the generated body in these pieces, each after a pause of its own. When they add up
  // to less than generated_size, the connection stays open and silent after the last one.
  struct Piece {
    int pause_ms;
    uint64_t size;
  };
  std::vector<Piece> paced;
};

// Generated bodies repeat a block whose length is prime, so a piece lost,
// doubled or moved shows up at any chunk size.
inline constexpr uint64_t kPatternPeriod = 65521;
inline char pattern_byte(uint64_t offset) {
  const uint64_t i = offset % kPatternPeriod;
  return char((i * 131 + (i >> 7)) & 0xff);
}

class HttpsServer {
 public:
  HttpsServer();
  ~HttpsServer();
  HttpsServer(const HttpsServer&) = delete;
  HttpsServer& operator=(const HttpsServer&) = delete;

  uint16_t port() const { return port_; }
  // "https://localhost:<port>" followed by the path.
  std::string url(const std::string& path, const std::string& host = "localhost") const;

  void route(const QByteArray& path, Route route);
  std::vector<RecordedRequest> requests() const;

  struct Core;

 private:
  std::unique_ptr<Core> core_;
  uint16_t port_ = 0;
};

}  // namespace testsrv
