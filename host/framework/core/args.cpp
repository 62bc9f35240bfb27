/*
 * Reads named arguments out of a command call and turns a failure into an error text for the
 * caller. The overloads that take a call mostly fetch its JSON object and pass it to the overloads
 * that take an object, where the checks are made. The readers test for an absent value first, so
 * null is never reported as a wrong type. Nothing here answers the call itself.
 */
#include "args.h"

#include <QJsonArray>
#include <cmath>

namespace fw {
namespace {

std::string quoted(const char* key) { return std::string("`") + key + "`"; }

Error missing(const char* key) { return Error{"missing required argument " + quoted(key)}; }

Error wrong(const char* key, const std::string& expected) {
  return Error{"invalid argument " + quoted(key) + ": expected " + expected};
}

const char* json_type_name(const QJsonValue& value) {
  switch (value.type()) {
    case QJsonValue::Null:
      return "null";
    case QJsonValue::Bool:
      return "a boolean";
    case QJsonValue::Double:
      return "a number";
    case QJsonValue::String:
      return "a string";
    case QJsonValue::Array:
      return "an array";
    case QJsonValue::Object:
      return "an object";
    default:
      return "no value";
  }
}

Error wrong_type(const char* key, const std::string& expected, const QJsonValue& got) {
  return wrong(key, expected + ", got " + json_type_name(got));
}

bool is_absent(const QJsonValue& value) { return value.isNull() || value.isUndefined(); }

// An integral JSON number within [0, max]; doubles hold every such value exactly.
std::optional<uint64_t> integral_in_range(const QJsonValue& value, double max) {
  if (!value.isDouble()) return std::nullopt;
  const double number = value.toDouble();
  // 3.0 passes as a whole number, while 3.5, -1 and a value above max do not. The range test has
  // to come before the cast, because converting a double that does not fit the integer type is
  // undefined behaviour.
  if (!std::isfinite(number) || number < 0 || number > max || std::trunc(number) != number) return std::nullopt;
  return static_cast<uint64_t>(number);
}

const QJsonObject& object_of(const Invoke& call) {
  // Static because the function returns a reference. For a JSON body the reference points into the
  // call instead, so the call must outlive its use.
  static const QJsonObject empty;
  const QJsonObject* json = call.json();
  return json ? *json : empty;
}

}  // namespace

Result<uint32_t> read_u32(const QJsonObject& args, const char* key) {
  const QJsonValue value = args.value(QLatin1String(key));
  if (is_absent(value)) return missing(key);
  const auto number = integral_in_range(value, 4294967295.0);
  if (!number) {
    // Only a value that is not a number is reported with the type found: "5" ends in ", got a
    // string", while -1 gets just the expected range.
    if (!value.isDouble()) return wrong_type(key, "an integer from 0 to 4294967295", value);
    return wrong(key, "an integer from 0 to 4294967295");
  }
  return static_cast<uint32_t>(*number);
}

Result<std::optional<QByteArray>> read_optional_bytes(const QJsonObject& args, const char* key) {
  const QJsonValue value = args.value(QLatin1String(key));
  // This is a success holding an empty optional; an empty array instead gives a filled optional
  // with zero bytes.
  if (is_absent(value)) return std::optional<QByteArray>();
  if (!value.isArray()) return wrong_type(key, "an array of integers from 0 to 255 or null", value);
  const QJsonArray array = value.toArray();
  QByteArray bytes;
  bytes.reserve(array.size());
  for (qsizetype i = 0; i < array.size(); ++i) {
    // One bad element rejects the whole array: [1, 2, 300] fails at index 2, and the text says
    // "element 2 is not".
    const auto byte = integral_in_range(array.at(i), 255.0);
    if (!byte) return wrong(key, "an array of integers from 0 to 255 (element " + std::to_string(i) + " is not)");
    bytes.append(static_cast<char>(*byte));
  }
  return std::optional<QByteArray>(std::move(bytes));
}

Result<std::string> read_string(const QJsonObject& args, const char* key) {
  const QJsonValue value = args.value(QLatin1String(key));
  if (is_absent(value)) return missing(key);
  if (!value.isString()) return wrong_type(key, "a string", value);
  return value.toString().toStdString();
}

Result<uint32_t> read_u32(const Invoke& call, const char* key) { return read_u32(object_of(call), key); }

Result<std::optional<QByteArray>> read_optional_bytes(const Invoke& call, const char* key) {
  return read_optional_bytes(object_of(call), key);
}

Result<std::string> read_string(const Invoke& call, const char* key) { return read_string(object_of(call), key); }

Result<std::shared_ptr<Channel>> read_channel(const Invoke& call, const char* key) {
  const QJsonValue value = object_of(call).value(QLatin1String(key));
  if (is_absent(value)) return missing(key);
  // Calling an empty std::function throws, so a call without a resolver is handled like a value
  // that is no channel.
  std::shared_ptr<Channel> channel = call.channel_from ? call.channel_from(value) : nullptr;
  if (!channel) return wrong(key, "a channel of the calling page");
  return channel;
}

}  // namespace fw
