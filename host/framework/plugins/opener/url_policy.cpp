/*
 * Decides whether an address may be handed to the desktop, first by its scheme and host and then
 * by the caller's scope patterns.
 */
#include "url_policy.h"

#include "framework/core/wildcard.h"

#include <QUrl>
#include <algorithm>

namespace fw::plugins {

bool url_allowed(const QString& url, const std::vector<fw::ScopeSet>& scopes) {
  const QUrl parsed(url, QUrl::StrictMode);
  if (!parsed.isValid()) return false;
  const QString scheme = parsed.scheme();  // QUrl lower-cases it
  const bool web = scheme == QLatin1String("http") || scheme == QLatin1String("https");
  const bool contact = scheme == QLatin1String("mailto") || scheme == QLatin1String("tel");
  if (!web && !contact) return false;
  if (web && parsed.host().isEmpty()) return false;
  // No scopes means no further limit, whereas scopes without a matching allow pattern refuse the
  // address.
  if (scopes.empty()) return true;

  // Patterns are compared with the parsed, percent-encoded form, not with the text as the page
  // wrote it.
  const std::string normal = parsed.toString(QUrl::FullyEncoded).toStdString();
  auto any_match = [&](const std::vector<std::string>& patterns) {
    return std::any_of(patterns.begin(), patterns.end(),
                       [&](const std::string& p) { return wildcard_match(p, normal); });
  };
  const bool allowed =
      std::any_of(scopes.begin(), scopes.end(), [&](const fw::ScopeSet& s) { return any_match(s.allow); });
  const bool denied =
      std::any_of(scopes.begin(), scopes.end(), [&](const fw::ScopeSet& s) { return any_match(s.deny); });
  // Deny wins across scopes: an address allowed by one scope and denied by another is refused.
  return allowed && !denied;
}

}  // namespace fw::plugins
