/*
 * Builds the web view flag that pins the development service's certificate key.
 * dev_service_trust_flag asks first whether the host has a development port, then reads and checks
 * the pin file, and an empty result at any step means no flag.
 */
#include "dev_trust.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "config/app_context.h"

namespace fw::qt {

QByteArrayList dev_service_keys(const QString& ca_file) {
  if (ca_file.isEmpty()) return {};
  QFile file(QFileInfo(ca_file).dir().filePath(QStringLiteral("cert.spki")));
  if (!file.open(QIODevice::ReadOnly)) return {};
  const QByteArray pin = file.read(256).trimmed();
  // Only a SHA-256 in base64 goes into the web view's flags: nothing else can ride along.
  const auto digest = QByteArray::fromBase64Encoding(pin, QByteArray::AbortOnBase64DecodingErrors);
  // A SHA-256 is 32 bytes, 44 characters in base64. Encoding it again and comparing refuses other
  // spellings of the same bytes.
  if (!digest || digest.decoded.size() != 32 || digest.decoded.toBase64() != pin) return {};
  return {pin};
}

QByteArray trusted_keys_flag(const QByteArrayList& keys) {
  if (keys.isEmpty()) return {};
  return "--ignore-certificate-errors-spki-list=" + keys.join(',');
}

QByteArray dev_service_trust_flag(const std::string& service_host, const QString& ca_file) {
  if (vyntra::development_port(service_host).empty()) return {};
  return trusted_keys_flag(dev_service_keys(ca_file));
}

}  // namespace fw::qt
