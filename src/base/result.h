/*
 * Carries either a value or an error message out of a call; callers test ok() first, then read the
 * value or error().
 */
#pragma once
// Operations hand back their error next to their result; nothing is thrown across an interface.

#include <optional>
#include <string>
#include <utility>

namespace orvane {

struct Error {
  std::string message;
};

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : value_(std::move(value)) {}  // NOLINT: implicit by design
  Result(Error error) : error_(std::move(error.message)) {}  // NOLINT

  bool ok() const { return value_.has_value(); }
  explicit operator bool() const { return ok(); }
  // Unchecked, like the operators below: on a failed result this is undefined behaviour, not an
  // exception.
  T& value() & { return *value_; }
  const T& value() const& { return *value_; }
  T&& value() && { return std::move(*value_); }
  T& operator*() & { return *value_; }
  const T& operator*() const& { return *value_; }
  T* operator->() { return &*value_; }
  const T* operator->() const { return &*value_; }
  const std::string& error() const { return error_; }

 private:
  // Its presence alone marks success, so an Error with an empty message still fails.
  std::optional<T> value_;
  std::string error_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error error) : failed_(true), error_(std::move(error.message)) {}  // NOLINT

  bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }
  const std::string& error() const { return error_; }

 private:
  // With no value whose absence could tell, failure needs its own flag; the message may be empty.
  bool failed_ = false;
  std::string error_;
};

}  // namespace orvane
