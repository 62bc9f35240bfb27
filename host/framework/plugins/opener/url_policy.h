#pragma once
#include <QString>
#include <string>
#include <vector>

#include "../../core/invoke.h"

namespace fw::plugins {

// Whether the opener may open this address: an http, https, mailto or tel
// address (http and https with a host) that, when scopes are given, matches
// an allow pattern of one of them and no deny pattern of any.
bool url_allowed(const QString& url, const std::vector<fw::ScopeSet>& scopes);

}  // namespace fw::plugins
