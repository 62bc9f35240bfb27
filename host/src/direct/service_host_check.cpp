/*
 * Accepts an address only when it is valid https and its host is the given domain or lies below
 * it; the functions taking text parse it strictly and leave the verdict to is_direct_host.
 */
#include "service_host_check.h"

#include "build_settings.h"

namespace vyntra {

bool is_direct_host(const QUrl& url, std::string_view service_domain) {
  if (!url.isValid() || url.scheme() != QLatin1String("https")) return false;
  const QString domain = QString::fromUtf8(service_domain.data(), qsizetype(service_domain.size())).toLower();
  if (domain.isEmpty()) return false;
  // The ASCII form, as it goes on the wire; QUrl has already lower-cased it.
  const QString host = url.host(QUrl::FullyEncoded).toLower();
  if (host.isEmpty()) return false;
  // The added dot ties the match to a whole label: for "example.com", "a.example.com" passes and
  // "badexample.com" does not.
  return host == domain || host.endsWith(QLatin1Char('.') + domain);
}

std::optional<QUrl> parse_direct_url(const std::string& address, std::string_view service_domain) {
  const QUrl url(QString::fromStdString(address), QUrl::StrictMode);
  if (!is_direct_host(url, service_domain)) return std::nullopt;
  return url;
}

bool is_direct_url(const std::string& address) { return parse_direct_url(address, build::kServiceDomain).has_value(); }

}  // namespace vyntra
