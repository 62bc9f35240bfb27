#pragma once
// Reading named arguments of a plugin call.
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <optional>

#include "../core/invoke.h"

namespace fw::plugins {

inline QJsonObject call_object(const Invoke& call) {
  const QJsonObject* json = call.json();
  return json ? *json : QJsonObject();
}

// A string argument; std::nullopt when absent, null or not a string.
inline std::optional<QString> string_arg(const QJsonObject& object, const char* key) {
  const QJsonValue value = object.value(QLatin1String(key));
  if (!value.isString()) return std::nullopt;
  return value.toString();
}

}  // namespace fw::plugins
