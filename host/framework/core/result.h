#pragma once
// Results that carry an error text instead of throwing across the framework.
#include <optional>
#include <string>
#include <utility>

namespace fw {

struct Error {
  std::string text;
};

class Status {
 public:
  static Status success() { return Status(); }
  static Status failure(std::string text) { return Status(Error{std::move(text)}); }
  Status() = default;
  Status(Error error) : error_(std::move(error)) {}  // NOLINT: implicit from Error
  bool ok() const { return !error_.has_value(); }
  explicit operator bool() const { return ok(); }
  const std::string& error() const { return error_->text; }

 private:
  std::optional<Error> error_;
};

template <class T>
class Result {
 public:
  Result(T value) : value_(std::move(value)) {}           // NOLINT: implicit from value
  Result(Error error) : error_(std::move(error.text)) {}  // NOLINT: implicit from Error
  bool ok() const { return value_.has_value(); }
  explicit operator bool() const { return ok(); }
  T& value() { return *value_; }
  const T& value() const { return *value_; }
  T& operator*() { return *value_; }
  const T& operator*() const { return *value_; }
  T* operator->() { return &*value_; }
  const T* operator->() const { return &*value_; }
  const std::string& error() const { return error_; }

 private:
  std::optional<T> value_;
  std::string error_;
};

}  // namespace fw
