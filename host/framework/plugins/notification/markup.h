#pragma once
#include <QString>
#include <QStringList>

namespace fw::plugins {

// Plain text made safe for a field that the notification service reads as markup.
QString escape_markup(const QString& text);

// The body as sent to a service with these capabilities: escaped when the
// service renders body markup, as it stands otherwise.
QString notification_body(const QString& plain_body, const QStringList& server_capabilities);

}  // namespace fw::plugins
