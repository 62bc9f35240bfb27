#pragma once
#include <QString>
#include <memory>

#include "token_store.h"

namespace fw::plugins {

// The user's secret service through QtKeychain; never falls back to a plain file.
std::unique_ptr<SecretBackend> make_keychain_backend(const QString& service, const QString& key);

}  // namespace fw::plugins
