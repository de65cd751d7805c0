#include "call_text.h"

#include <glib.h>

#include <cstdint>
#include <utility>
#include <vector>

namespace velmo::framework::detail {
namespace {

using nlohmann::json;

// What is left of one call's bounds while it is read.
struct Budget {
  std::size_t values = kMaxCallValues;
  std::size_t bytes = kMaxCallBytes;

  bool take_bytes(std::size_t n) {
    if (n > bytes) return false;
    bytes -= n;
    return true;
  }
};

Error too_deep(const std::string& command) {
  return make_error("command " + command + ": the arguments nest deeper than " + std::to_string(kMaxCallDepth));
}

Error too_large(const std::string& command) {
  return make_error("command " + command + ": the arguments are too large");
}

Error not_json(const std::string& command) {
  return make_error("command " + command + ": the arguments are not JSON data");
}

// Holds JSON text to the bounds before the parser sees it, without recursion and without
// building anything. Outside strings every bracket opens a value and every comma separates
// one; text the parser refuses is refused before it could nest further than this scan saw.
// The parser takes a NUL for the end of the text, so one outside a string is refused here.
Result<void> scan(std::string_view text, Budget& budget, const std::string& command) {
  int depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') ++i;
      else if (c == '"') in_string = false;
      continue;
    }
    switch (c) {
      case '"':
        in_string = true;
        break;
      case '[':
      case '{':
        if (++depth > kMaxCallDepth) return too_deep(command);
        [[fallthrough]];
      case ',':
        if (budget.values == 0) return too_large(command);
        --budget.values;
        break;
      case ']':
      case '}':
        --depth;
        break;
      case '\0':
        return not_json(command);
      default:
        break;
    }
  }
  return {};
}

Result<json> parse(std::string_view text, Budget& budget, const std::string& command) {
  if (!budget.take_bytes(text.size())) return too_large(command);
  if (auto within = scan(text, budget, command); !within) return within.error();
  json v = json::parse(text.begin(), text.end(), nullptr, false);
  if (v.is_discarded()) return not_json(command);
  return v;
}

// The value that path (keys and indices) leads to inside v, or nothing.
json* at_path(json& v, const json& path) {
  if (!path.is_array()) return nullptr;
  json* at = &v;
  for (const json& step : path) {
    if (step.is_string() && at->is_object()) {
      auto it = at->find(step.get_ref<const std::string&>());
      if (it == at->end()) return nullptr;
      at = &*it;
    } else if (step.is_number_unsigned() && at->is_array() && step.get<std::uint64_t>() < at->size()) {
      at = &(*at)[step.get<std::size_t>()];
    } else {
      return nullptr;
    }
  }
  return at;
}

std::vector<std::uint8_t> base64_bytes(std::string_view text) {
  std::vector<std::uint8_t> out(text.size() / 4 * 3 + 3);
  gint state = 0;
  guint save = 0;
  out.resize(g_base64_decode_step(text.data(), text.size(), out.data(), &state, &save));
  return out;
}

}  // namespace

std::optional<CallHead> read_call_head(std::string_view text) {
  const auto name_at = text.find('\n');
  if (name_at == std::string_view::npos) return std::nullopt;
  const auto body_at = text.find('\n', name_at + 1);
  if (body_at == std::string_view::npos) return std::nullopt;
  const std::string_view name = text.substr(name_at + 1, body_at - name_at - 1);
  // A JSON string and nothing after it: the parser has no nesting to follow, and it takes a
  // NUL for the end of the text, so one there would hide what follows it.
  if (name.empty() || name.front() != '"' || name.find('\0') != std::string_view::npos) return std::nullopt;
  json parsed = json::parse(name.begin(), name.end(), nullptr, false);
  if (!parsed.is_string()) return std::nullopt;
  return CallHead{text.substr(0, name_at), std::move(parsed.get_ref<std::string&>()), text.substr(body_at + 1)};
}

Result<Payload> read_call_args(const CallHead& head, std::size_t parts, const PartReader& part) {
  Budget budget;
  if (head.body.empty()) return make_error(kMalformedCall);
  const std::string_view rest = head.body.substr(1);
  if (head.body.front() == 'b') {
    if (!budget.take_bytes(rest.size())) return too_large(head.command);
    return Payload(base64_bytes(rest));
  }
  if (head.body.front() != 'j') return make_error(kMalformedCall);

  const auto paths_at = rest.find('\n');
  auto args = parse(rest.substr(0, paths_at), budget, head.command);
  if (!args) return args.error();
  if (paths_at == std::string_view::npos) return Payload(std::move(*args));

  auto paths = parse(rest.substr(paths_at + 1), budget, head.command);
  if (!paths) return paths.error();
  if (!paths->is_array() || paths->size() > parts) return make_error(kMalformedCall);
  // A call's own strings come last: ones the page left before it are not the call's.
  const std::size_t first = parts - paths->size();
  for (std::size_t i = 0; i < paths->size(); ++i) {
    json* slot = at_path(*args, (*paths)[i]);
    if (!slot || !slot->is_null()) return make_error(kMalformedCall);
    auto text = part(first + i);
    if (!text) return make_error(kMalformedCall);
    if (!budget.take_bytes(text->size())) return too_large(head.command);
    *slot = std::move(*text);
  }
  return Payload(std::move(*args));
}

}  // namespace velmo::framework::detail
