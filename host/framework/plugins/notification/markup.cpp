/*
 * Escapes a notification body for services that render markup, and passes it on unchanged to
 * others, which would show the entities as text.
 */
#include "markup.h"

namespace fw::plugins {

QString escape_markup(const QString& text) {
  QString out;
  out.reserve(text.size() + text.size() / 8);
  // One pass over the input, so an ampersand that the escaping adds is not escaped again: "a<b"
  // grows from 3 characters to 6.
  for (const QChar c : text) {
    switch (c.unicode()) {
      case '&':
        out += QLatin1String("&amp;");
        break;
      case '<':
        out += QLatin1String("&lt;");
        break;
      case '>':
        out += QLatin1String("&gt;");
        break;
      case '"':
        out += QLatin1String("&quot;");
        break;
      case '\'':
        out += QLatin1String("&apos;");
        break;
      default:
        out += c;
    }
  }
  return out;
}

QString notification_body(const QString& plain_body, const QStringList& server_capabilities) {
  return server_capabilities.contains(QLatin1String("body-markup")) ? escape_markup(plain_body) : plain_body;
}

}  // namespace fw::plugins
