#pragma once
// Which addresses may receive the session token: https on the service domain
// or any of its subdomains.
#include <QUrl>
#include <optional>
#include <string>
#include <string_view>

namespace vyntra {

// Parses the address once; returns the parsed address when it is direct, so
// the caller fetches exactly what was checked.
std::optional<QUrl> parse_direct_url(const std::string& address, std::string_view service_domain);

// Whether the host of an already parsed address is the domain or under it.
bool is_direct_host(const QUrl& url, std::string_view service_domain);

// Against the build's service domain.
bool is_direct_url(const std::string& address);

}  // namespace vyntra
