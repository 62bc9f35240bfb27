#pragma once
// Readers for the named arguments of a command call. Absent and null both
// mean "no value"; a value of the wrong type or out of range is an error
// whose text names the argument and what was expected.
#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "invoke.h"
#include "result.h"

namespace fw {

// From a JSON object of arguments.
Result<uint32_t> read_u32(const QJsonObject& args, const char* key);
Result<std::optional<QByteArray>> read_optional_bytes(const QJsonObject& args, const char* key);
Result<std::string> read_string(const QJsonObject& args, const char* key);

// From a call; a call whose body is raw bytes has no named arguments.
Result<uint32_t> read_u32(const Invoke& call, const char* key);
Result<std::optional<QByteArray>> read_optional_bytes(const Invoke& call, const char* key);
Result<std::string> read_string(const Invoke& call, const char* key);
// A channel made by the calling page.
Result<std::shared_ptr<Channel>> read_channel(const Invoke& call, const char* key);

}  // namespace fw
