// The page-call text: the head is exactly ADDRESS, one JSON string and the body, and reads
// back from any text the bridge could write; the arguments are what nlohmann-json reads in
// the JSON text, with every long string at its path, exactly when the text is JSON, nests at
// most 64 deep and every path leads to its own null; raw bytes decode back.
//
// Input: a byte whose low two bits give a count n, then the call text, then n NUL-separated
// long strings (one that begins with 0xFF stands for an item that is not text).
#include <glib.h>

#include <optional>
#include <string>
#include <vector>

#include "call_text.h"
#include "check.h"

namespace {

using namespace velmo::framework::detail;
using nlohmann::json;

int depth_of(const json& v) {
  if (!v.is_structured()) return 0;
  int deepest = 0;
  for (const auto& e : v) deepest = std::max(deepest, depth_of(e));
  return deepest + 1;
}

// Strict JSON: the whole text, and a NUL (where the parser would stop) is no JSON.
std::optional<json> strict(std::string_view text) {
  if (text.find('\0') != std::string_view::npos) return std::nullopt;
  json v = json::parse(text.begin(), text.end(), nullptr, false);
  if (v.is_discarded()) return std::nullopt;
  return v;
}

json* walk(json& v, const json& path) {
  if (!path.is_array()) return nullptr;
  json* at = &v;
  for (const json& step : path) {
    if (at->is_object() && step.is_string()) {
      const auto it = at->find(step.get<std::string>());
      if (it == at->end()) return nullptr;
      at = &*it;
    } else if (at->is_array() && step.is_number_unsigned() && step.get<std::uint64_t>() < at->size()) {
      at = &at->at(step.get<std::size_t>());
    } else {
      return nullptr;
    }
  }
  return at;
}

void check_head(std::string_view text, const std::optional<CallHead>& head) {
  const auto name_at = text.find('\n');
  const auto body_at = name_at == std::string_view::npos ? name_at : text.find('\n', name_at + 1);
  if (body_at == std::string_view::npos) {
    FUZZ_CHECK(!head);
    return;
  }
  const std::string_view line = text.substr(name_at + 1, body_at - name_at - 1);
  const auto name = strict(line);
  const bool is_name = !line.empty() && line.front() == '"' && name && name->is_string();
  FUZZ_CHECK(head.has_value() == is_name);
  if (!head) return;
  FUZZ_CHECK(head->address == text.substr(0, name_at));
  FUZZ_CHECK(head->command == name->get<std::string>());
  FUZZ_CHECK(head->body == text.substr(body_at + 1));
  // What the bridge would write for this call reads back as the same head.
  const std::string written = std::string(head->address) + "\n" + json(head->command).dump() + "\n" +
                              std::string(head->body);
  const auto again = read_call_head(written);
  FUZZ_CHECK(again && again->address == head->address && again->command == head->command &&
             again->body == head->body);
}

void check_json_args(const CallHead& head, const std::vector<std::optional<std::string>>& parts) {
  const auto got = read_call_args(head, parts.size(), [&](std::size_t i) { return parts.at(i); });
  const std::string_view rest = head.body.substr(1);
  const auto paths_at = rest.find('\n');
  auto args = strict(rest.substr(0, paths_at));
  std::optional<json> paths;
  if (paths_at != std::string_view::npos) paths = strict(rest.substr(paths_at + 1));
  const bool within = args && depth_of(*args) <= kMaxCallDepth &&
                      (paths_at == std::string_view::npos || (paths && depth_of(*paths) <= kMaxCallDepth));
  if (!within) {
    FUZZ_CHECK(!got.ok());
    return;
  }
  if (paths_at == std::string_view::npos) {
    FUZZ_CHECK(got.ok() && std::get<json>(*got) == *args);
    return;
  }

  // Each path to a null of its own, each of the call's strings text: the strings stand there.
  bool placed = paths->is_array() && paths->size() <= parts.size();
  json want = *args;
  const std::size_t first = placed ? parts.size() - paths->size() : 0;
  for (std::size_t i = 0; placed && i < paths->size(); ++i) {
    json* slot = walk(want, (*paths)[i]);
    const auto& part = parts[first + i];
    placed = slot && slot->is_null() && part;
    if (placed) *slot = *part;
  }
  FUZZ_CHECK(got.ok() == placed);
  if (!placed) {
    FUZZ_CHECK(got.error().message == kMalformedCall);
    return;
  }
  FUZZ_CHECK(std::get<json>(*got) == want);
}

void check_bytes(std::string_view bytes) {
  gchar* encoded = g_base64_encode(reinterpret_cast<const guchar*>(bytes.data()), bytes.size());
  const std::string body = std::string("b") + encoded;
  g_free(encoded);
  const auto got = read_call_args(CallHead{"a", "c", body}, 0, [](std::size_t) { return std::nullopt; });
  FUZZ_CHECK(got.ok());
  const auto& out = std::get<std::vector<std::uint8_t>>(*got);
  FUZZ_CHECK(std::string_view(reinterpret_cast<const char*>(out.data()), out.size()) == bytes);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  if (size == 0) return 0;
  std::string_view text = velmo::fuzz::text_of(data + 1, size - 1);
  std::vector<std::optional<std::string>> parts(data[0] & 3);
  for (auto it = parts.rbegin(); it != parts.rend(); ++it) {
    const auto cut = text.rfind('\0');
    if (cut == std::string_view::npos) return 0;
    const std::string_view part = text.substr(cut + 1);
    if (part.empty() || static_cast<unsigned char>(part.front()) != 0xFF) *it = std::string(part);
    text = text.substr(0, cut);
  }

  const auto head = read_call_head(text);
  check_head(text, head);
  check_bytes(text);
  if (!head) return 0;
  if (!head->body.empty() && head->body.front() == 'j') {
    check_json_args(*head, parts);
  } else if (head->body.empty() || head->body.front() != 'b') {
    const auto got = read_call_args(*head, parts.size(), [&](std::size_t i) { return parts.at(i); });
    FUZZ_CHECK(!got.ok() && got.error().message == kMalformedCall);
  }
  return 0;
}
