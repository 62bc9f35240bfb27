#include "dev_trust.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslError>
#include <QSslKey>

namespace fw::qt {

namespace {

// Whether `authority` signed `leaf` (the leaf's issuer is the authority and the signature holds).
bool signed_by(const QSslCertificate& leaf, const QList<QSslCertificate>& authorities) {
  for (const auto& authority : authorities) {
    if (leaf.issuerDisplayName() != authority.subjectDisplayName()) continue;
    // verify() checks against the process's default authorities; give it only ours.
    const auto saved = QSslConfiguration::defaultConfiguration();
    auto only_ours = saved;
    only_ours.setCaCertificates({authority});
    QSslConfiguration::setDefaultConfiguration(only_ours);
    const bool ok = QSslCertificate::verify({leaf, authority}).isEmpty();
    QSslConfiguration::setDefaultConfiguration(saved);
    if (ok) return true;
  }
  return false;
}

}  // namespace

QByteArrayList dev_service_keys(const QString& ca_file) {
  QByteArrayList keys;
  if (ca_file.isEmpty()) return keys;
  const auto authorities = QSslCertificate::fromPath(ca_file);
  if (authorities.isEmpty()) return keys;
  const QString leaves = QFileInfo(ca_file).dir().filePath(QStringLiteral("cert.pem"));
  for (const auto& leaf : QSslCertificate::fromPath(leaves)) {
    if (leaf.isSelfSigned() || !signed_by(leaf, authorities)) continue;
    const QByteArray spki = leaf.publicKey().toDer();
    if (spki.isEmpty()) continue;
    keys << QCryptographicHash::hash(spki, QCryptographicHash::Sha256).toBase64();
  }
  return keys;
}

QByteArray trusted_keys_flag(const QByteArrayList& keys) {
  if (keys.isEmpty()) return {};
  return "--ignore-certificate-errors-spki-list=" + keys.join(',');
}

}  // namespace fw::qt
