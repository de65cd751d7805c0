// Failures are values: a Result holds either a value or an error, never both. The error is
// an Error (a text and a module's kind) unless a module names a type of its own, such as
// an enum of outcomes whose words its callers choose.
#pragma once

#include <cassert>
#include <concepts>
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace velmo {

struct Error {
  std::string message;
  int kind = 0;  // module-defined; 0 when the message alone matters
};

template <class T, class E = Error>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  Result(E error) : v_(std::in_place_index<1>, std::move(error)) {}

  static Result failure(std::string message, int kind = 0)
    requires std::same_as<E, Error>
  {
    return Error{std::move(message), kind};
  }

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { assert(ok()); return std::get<0>(v_); }
  const T& value() const& { assert(ok()); return std::get<0>(v_); }
  T&& value() && { assert(ok()); return std::get<0>(std::move(v_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

  const E& error() const { assert(!ok()); return std::get<1>(v_); }

 private:
  std::variant<T, E> v_;
};

template <class E>
class [[nodiscard]] Result<void, E> {
 public:
  Result() = default;
  Result(E error) : error_(std::move(error)) {}
  static Result success() { return {}; }
  static Result failure(std::string message, int kind = 0)
    requires std::same_as<E, Error>
  {
    return Error{std::move(message), kind};
  }

  bool ok() const { return !error_.has_value(); }
  explicit operator bool() const { return ok(); }
  const E& error() const { assert(!ok()); return *error_; }

 private:
  std::optional<E> error_;
};

inline Error make_error(std::string message, int kind = 0) { return Error{std::move(message), kind}; }

}  // namespace velmo
