#pragma once
#include <QByteArray>
#include <QByteArrayList>
#include <QString>

namespace fw::qt {

// A development build trusts the dev service's own authority (a CA file named at build time).
// Chromium checks server certificates against the system's store only, so a handshake with the
// dev service would fail its check first and only then be forgiven, once for every connection
// (and print an error each time). To trust the service from the start, the web view is handed the
// public keys of the server certificates kept beside the CA file ("cert.pem") that this authority
// issued: the base64 SHA-256 of each one's SubjectPublicKeyInfo. Empty when there are none (or
// the files cannot be read), and then every handshake takes the forgiving road as before. Both
// files lie in the folder the build names, so the leaf's issuer name is checked, not its signature.
QByteArrayList dev_service_keys(const QString& ca_file);

// The Chromium flag that trusts exactly these keys; empty for none.
QByteArray trusted_keys_flag(const QByteArrayList& keys);

}  // namespace fw::qt
