#include "dev_trust.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <optional>

namespace fw::qt {

namespace {

// The DER bodies of the PEM blocks of one kind in a file, in order. The files are read without
// Qt's TLS stack: loading it at start would cost the program some 80 ms before its first paint.
QList<QByteArray> pem_blocks(const QString& path) {
  QList<QByteArray> blocks;
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return blocks;
  const QByteArray text = file.read(1 << 20);
  const QByteArray begin = "-----BEGIN CERTIFICATE-----", end = "-----END CERTIFICATE-----";
  for (qsizetype at = text.indexOf(begin); at >= 0; at = text.indexOf(begin, at)) {
    const qsizetype body = at + begin.size();
    const qsizetype stop = text.indexOf(end, body);
    if (stop < 0) break;
    const auto decoded = QByteArray::fromBase64Encoding(text.mid(body, stop - body).simplified().replace(' ', ""),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    if (decoded) blocks << *decoded;
    at = stop + end.size();
  }
  return blocks;
}

// One DER element: its whole encoding and its content.
struct Element {
  QByteArray whole;
  QByteArray content;
};

// The element at `at` in `der` (definite lengths only), moving `at` past it; nothing when malformed.
std::optional<Element> next_element(const QByteArray& der, qsizetype& at) {
  if (at + 2 > der.size()) return std::nullopt;
  const qsizetype start = at;
  qsizetype pos = at + 1;
  qsizetype length = static_cast<unsigned char>(der[pos++]);
  if (length & 0x80) {
    const int bytes = length & 0x7f;
    if (bytes == 0 || bytes > 4 || pos + bytes > der.size()) return std::nullopt;
    length = 0;
    for (int i = 0; i < bytes; ++i) length = (length << 8) | static_cast<unsigned char>(der[pos++]);
  }
  if (length > der.size() - pos) return std::nullopt;
  at = pos + length;
  return Element{der.mid(start, at - start), der.mid(pos, length)};
}

// The parts of a certificate the trust needs: issuer and subject names and the public key
// (SubjectPublicKeyInfo), each as its DER encoding.
struct CertificateParts {
  QByteArray issuer, subject, public_key;
};

std::optional<CertificateParts> certificate_parts(const QByteArray& der) {
  qsizetype at = 0;
  const auto certificate = next_element(der, at);
  if (!certificate || der[0] != 0x30) return std::nullopt;
  at = 0;
  const QByteArray& body = certificate->content;
  const auto tbs = next_element(body, at);
  if (!tbs || body[0] != 0x30) return std::nullopt;
  const QByteArray& fields = tbs->content;
  std::vector<Element> parts;
  for (qsizetype pos = 0; pos < fields.size() && parts.size() < 7;) {
    auto element = next_element(fields, pos);
    if (!element) return std::nullopt;
    parts.push_back(std::move(*element));
  }
  // [0] version (optional), serial, signature algorithm, issuer, validity, subject, public key.
  const size_t first = !parts.empty() && static_cast<unsigned char>(parts[0].whole[0]) == 0xa0 ? 1 : 0;
  if (parts.size() < first + 6) return std::nullopt;
  return CertificateParts{parts[first + 2].whole, parts[first + 4].whole, parts[first + 5].whole};
}

}  // namespace

QByteArrayList dev_service_keys(const QString& ca_file) {
  QByteArrayList keys;
  if (ca_file.isEmpty()) return keys;
  QList<QByteArray> authorities;
  for (const auto& der : pem_blocks(ca_file))
    if (const auto parts = certificate_parts(der)) authorities << parts->subject;
  if (authorities.isEmpty()) return keys;
  const QString leaves = QFileInfo(ca_file).dir().filePath(QStringLiteral("cert.pem"));
  for (const auto& der : pem_blocks(leaves)) {
    const auto leaf = certificate_parts(der);
    // A server certificate this authority issued (not the authority itself, which the service
    // sends after its leaf).
    if (!leaf || leaf->issuer == leaf->subject || !authorities.contains(leaf->issuer)) continue;
    keys << QCryptographicHash::hash(leaf->public_key, QCryptographicHash::Sha256).toBase64();
  }
  return keys;
}

QByteArray trusted_keys_flag(const QByteArrayList& keys) {
  if (keys.isEmpty()) return {};
  return "--ignore-certificate-errors-spki-list=" + keys.join(',');
}

}  // namespace fw::qt
