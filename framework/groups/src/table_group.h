// A command group as a table from command name to a synchronous body, with the argument
// helpers the groups share. Internal to the groups library.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "velmo/framework/call.h"
#include "velmo/result.h"

namespace velmo::framework::groups {

using Body = std::function<Result<nlohmann::json>(Call& call)>;

class TableGroup : public CommandGroup {
 public:
  TableGroup(std::string name, std::map<std::string, Body, std::less<>> bodies)
      : name_(std::move(name)), bodies_(std::move(bodies)) {}

  std::string_view name() const override { return name_; }

  // Runs the body and replies at once: its value, or its error text.
  bool handle(std::string_view command, Call& call) override {
    auto it = bodies_.find(command);
    if (it == bodies_.end()) return false;
    Call taken = std::move(call);
    Result<nlohmann::json> r = it->second(taken);
    if (r.ok()) {
      taken.resolve(r.value());
    } else {
      taken.reject(r.error().message);
    }
    return true;
  }

 private:
  std::string name_;
  std::map<std::string, Body, std::less<>> bodies_;
};

// "<command>: <why>", the shape of every error these groups give.
inline Error command_error(const Call& call, std::string_view why) {
  return make_error(call.command() + ": " + std::string(why));
}

// The argument object's value under key; null when the arguments lack it.
inline const nlohmann::json* arg_value(const Call& call, std::string_view key) {
  const nlohmann::json* args = call.json();
  if (args == nullptr || !args->is_object()) return nullptr;
  auto it = args->find(key);
  return it == args->end() || it->is_null() ? nullptr : &*it;
}

inline Result<std::vector<std::string>> arg_text_list(const Call& call, std::string_view key) {
  const nlohmann::json* v = arg_value(call, key);
  if (v == nullptr || !v->is_array()) {
    return invalid_args(call, key, "expected a list of texts");
  }
  std::vector<std::string> out;
  for (const auto& item : *v) {
    if (!item.is_string()) {
      return invalid_args(call, key, "expected a list of texts");
    }
    out.push_back(item.get<std::string>());
  }
  return out;
}

// A whole number at or above zero, whether the JSON reader typed it signed or unsigned.
inline bool is_count(const nlohmann::json& v) {
  return v.is_number_unsigned() || (v.is_number_integer() && v.get<std::int64_t>() >= 0);
}

inline Result<std::uint64_t> arg_u64(const Call& call, std::string_view key) {
  const nlohmann::json* v = arg_value(call, key);
  if (v == nullptr || !is_count(*v)) {
    return invalid_args(call, key, "expected a non-negative integer");
  }
  return v->get<std::uint64_t>();
}

inline Result<std::vector<std::uint8_t>> arg_bytes(const Call& call, std::string_view key) {
  // A raw byte payload carries the bytes themselves.
  if (const auto* raw = std::get_if<std::vector<std::uint8_t>>(&call.payload())) return *raw;
  const nlohmann::json* v = arg_value(call, key);
  if (v != nullptr && v->is_binary()) return std::vector<std::uint8_t>(v->get_binary());
  if (v == nullptr || !v->is_array()) {
    return invalid_args(call, key, "expected a list of bytes");
  }
  std::vector<std::uint8_t> out;
  out.reserve(v->size());
  for (const auto& item : *v) {
    if (!is_count(item) || item.get<std::uint64_t>() > 255) {
      return invalid_args(call, key, "expected a list of bytes");
    }
    out.push_back(static_cast<std::uint8_t>(item.get<std::uint64_t>()));
  }
  return out;
}

inline Result<std::string> arg_required_text(const Call& call, std::string_view key) {
  const nlohmann::json* v = arg_value(call, key);
  if (v == nullptr || !v->is_string()) {
    return invalid_args(call, key, "expected a text");
  }
  return v->get<std::string>();
}

}  // namespace velmo::framework::groups
