#pragma once
// Strict base64 (standard alphabet, padded to a multiple of four) for request bodies:
// a page's picture can be megabytes, and Qt's own decoder takes tens of milliseconds
// of the main thread for them.
#include <QByteArray>
#include <QStringView>
#include <optional>

namespace fw {

// The decoded bytes, or nothing when the text is not strict base64.
std::optional<QByteArray> decode_base64(QStringView text);

}  // namespace fw
