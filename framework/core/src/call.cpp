/*
 * Settles the reply of a call and reads typed values out of its JSON arguments. A Responder gives
 * up its sink with the first answer; a sink still held when the Responder is destroyed or assigned
 * over gets a failure reply. The text and number readers find their key through lookup, check the
 * JSON type, then copy the value out or, in take_arg_text, move it. Their errors are only
 * returned, so a caller has to pass them to reject itself.
 */
#include "velmo/framework/call.h"

#include <cmath>
#include <limits>

#include "json_text.h"

namespace velmo::framework {

// The reply still held here is failed before its sink is replaced, as nothing could answer it
// afterwards. Self-assignment must not count as such a drop.
Responder& Responder::operator=(Responder&& o) noexcept {
  if (this != &o) {
    if (sink_) sink_->send(false, kDroppedReply);
    sink_ = std::move(o.sink_);
  }
  return *this;
}

Responder::~Responder() {
  if (sink_) sink_->send(false, kDroppedReply);
}

void Responder::resolve(const nlohmann::json& value) {
  if (!sink_) return;
  // Emptying the member first makes the answer final: a second resolve or reject returns early,
  // and the destructor sends nothing.
  auto sink = std::move(sink_);
  sink->send(true, detail::json_text(value));
}

void Responder::reject(std::string text) {
  if (!sink_) return;
  auto sink = std::move(sink_);
  sink->send(false, std::move(text));
}

std::string command_not_found(std::string_view command) {
  return "command " + std::string(command) + " not found";
}

std::string state_not_managed(std::string_view command) {
  return "state not managed for command `" + std::string(command) + "`: the state is not registered";
}

Error invalid_args(const Call& call, std::string_view key, std::string_view why) {
  return make_error("invalid args `" + std::string(key) + "` for command `" + call.command() + "`: " + std::string(why));
}

namespace {

// The value under key; null for an absent key. An error when the payload is not a JSON object.
Result<const nlohmann::json*> lookup(const Call& call, std::string_view key) {
  const auto* args = call.json();
  if (!args) return invalid_args(call, key, "raw bytes where JSON arguments were expected");
  if (args->is_null()) return static_cast<const nlohmann::json*>(nullptr);
  if (!args->is_object()) return invalid_args(call, key, "the arguments are not a JSON object");
  auto it = args->find(key);
  // A key holding null counts as absent, so {"x": null} and {} read the same.
  if (it == args->end() || it->is_null()) return static_cast<const nlohmann::json*>(nullptr);
  return &*it;
}

// The required text under key, where it lies in the call's arguments.
Result<const std::string*> required_text(const Call& call, std::string_view key) {
  auto v = lookup(call, key);
  if (!v) return v.error();
  if (!*v) return invalid_args(call, key, "missing required key " + std::string(key));
  if (!(*v)->is_string()) return invalid_args(call, key, "expected a string");
  return &(*v)->get_ref<const std::string&>();
}

}  // namespace

Result<std::optional<std::string>> arg_opt_text(const Call& call, std::string_view key) {
  auto v = lookup(call, key);
  if (!v) return v.error();
  if (!*v) return std::optional<std::string>();
  if (!(*v)->is_string()) return invalid_args(call, key, "expected a string");
  return std::optional<std::string>((*v)->get<std::string>());
}

Result<std::string> arg_text(const Call& call, std::string_view key) {
  auto v = required_text(call, key);
  if (!v) return v.error();
  return **v;
}

Result<std::string> take_arg_text(Call& call, std::string_view key) {
  if (auto v = required_text(call, key); !v) return v.error();
  // The find result needs no check because required_text has just found a string there. The move
  // leaves the payload's string unspecified, so the key must not be read again.
  return std::move(call.json()->find(key)->get_ref<std::string&>());
}

Result<std::optional<double>> arg_opt_f64(const Call& call, std::string_view key) {
  auto v = lookup(call, key);
  if (!v) return v.error();
  if (!*v) return std::optional<double>();
  if (!(*v)->is_number()) return invalid_args(call, key, "expected a number");
  return std::optional<double>((*v)->get<double>());
}

Result<std::optional<float>> arg_opt_f32(const Call& call, std::string_view key) {
  auto v = arg_opt_f64(call, key);
  if (!v) return v.error();
  if (!*v) return std::optional<float>();
  const double d = **v;
  // Rounded to the nearest single-precision number, as IEEE does: from halfway between the
  // largest finite one and 2^128 on, that is an infinity.
  constexpr double kOverflow = 0x1.ffffffp127;
  constexpr float kMax = std::numeric_limits<float>::max();
  // Casting a double beyond float's range is undefined, so both cases above kMax are settled by
  // hand. 1e39 becomes infinity; 3.4028235e38, past kMax but short of halfway, becomes kMax. NaN
  // fails both comparisons and reaches the cast.
  if (std::fabs(d) >= kOverflow) return std::optional<float>(std::copysign(std::numeric_limits<float>::infinity(), d));
  if (std::fabs(d) > kMax) return std::optional<float>(std::copysign(kMax, d));
  return std::optional<float>(static_cast<float>(d));
}

Result<std::optional<std::uint64_t>> arg_opt_u64(const Call& call, std::string_view key) {
  auto v = lookup(call, key);
  if (!v) return v.error();
  if (!*v) return std::optional<std::uint64_t>();
  const auto& j = **v;
  if (j.is_number_unsigned()) return std::optional<std::uint64_t>(j.get<std::uint64_t>());
  // A value built in C++ from a signed integer is still a valid count when it is not negative.
  if (j.is_number_integer() && j.get<std::int64_t>() >= 0)
    return std::optional<std::uint64_t>(static_cast<std::uint64_t>(j.get<std::int64_t>()));
  // -1 ends here, and so does 2.0, which the JSON parser stores as floating point.
  return invalid_args(call, key, "expected an unsigned integer");
}

Result<Window> arg_window(const Call& call) { return call.window(); }

Result<App> arg_app(const Call& call) { return call.app(); }

}  // namespace velmo::framework
