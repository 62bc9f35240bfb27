#pragma once
#include <QByteArray>
#include <QByteArrayList>
#include <QString>
#include <string>

namespace fw::qt {

// A development build trusts the dev service's own authority (a CA file named at build time).
// Chromium checks server certificates against the system's store only, so a handshake with the
// dev service would fail its check first and only then be forgiven, once for every connection
// (and print an error each time). To trust the service from the start, the web view is handed the
// public key of the service's server certificate: the dev service keeps its base64 SHA-256 of the
// SubjectPublicKeyInfo in "cert.spki" beside the CA file, written with every new certificate.
// Empty when there is none (or it is not such a hash), and then every handshake takes the
// forgiving road as before.
QByteArrayList dev_service_keys(const QString& ca_file);

// The Chromium flag that trusts exactly these keys; empty for none.
QByteArray trusted_keys_flag(const QByteArrayList& keys);

// The flag that trusts the dev service's key, for a build whose service host and extra CA file are
// these: only a development build (service host on localhost with a port) gets one, so a release
// build given an extra authority never hands the web view a pin.
QByteArray dev_service_trust_flag(const std::string& service_host, const QString& ca_file);

}  // namespace fw::qt
