// Failures are values: a Result holds either a value or an Error, never both.
#pragma once

#include <cassert>
#include <string>
#include <utility>
#include <variant>

namespace velmo {

struct Error {
  std::string message;
  int kind = 0;  // module-defined; 0 when the message alone matters
};

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  Result(Error error) : v_(std::in_place_index<1>, std::move(error)) {}

  static Result failure(std::string message, int kind = 0) { return Error{std::move(message), kind}; }

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { assert(ok()); return std::get<0>(v_); }
  const T& value() const& { assert(ok()); return std::get<0>(v_); }
  T&& value() && { assert(ok()); return std::get<0>(std::move(v_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

  const Error& error() const { assert(!ok()); return std::get<1>(v_); }

 private:
  std::variant<T, Error> v_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error error) : error_(std::move(error)), ok_(false) {}
  static Result success() { return {}; }
  static Result failure(std::string message, int kind = 0) { return Error{std::move(message), kind}; }

  bool ok() const { return ok_; }
  explicit operator bool() const { return ok_; }
  const Error& error() const { assert(!ok_); return error_; }

 private:
  Error error_;
  bool ok_ = true;
};

inline Error make_error(std::string message, int kind = 0) { return Error{std::move(message), kind}; }

}  // namespace velmo
