// The shared record's text: the strict reader agrees with a reference built on nlohmann-json
// and the grammar's own limits; whatever it reads, the writer writes in the fixed form
// (compact, the four members in order, standard escapes) and that text reads back the same;
// and a record is made exactly when its texts meet the record rules.
//
// Input: a stored text. Its NUL-separated first two pieces are also tried as a user id and a
// refresh token.
#include <nlohmann/json.hpp>

#include <optional>
#include <set>
#include <string>

#include "check.h"
#include "velmo/signin/record_store.h"

namespace {

using nlohmann::json;
using velmo::signin::SharedRecord;

bool same_record(const SharedRecord& a, const SharedRecord& b) {
  return a.v == b.v && a.user_id == b.user_id && a.refresh_token == b.refresh_token && a.updated_at == b.updated_at;
}

// A value may stand inside at most this many arrays and objects, the record's own included.
constexpr int kMaxEnclosing = 513;

bool version_of(const json& j, std::uint8_t* v) {
  if (!j.is_number_unsigned() || j.get<std::uint64_t>() > 255) return false;
  *v = static_cast<std::uint8_t>(j.get<std::uint64_t>());
  return true;
}

bool time_of(const json& j, std::int64_t* t) {
  if (j.is_number_unsigned()) {
    if (j.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) return false;
  } else if (!j.is_number_integer()) {
    return false;
  }
  *t = j.get<std::int64_t>();
  return true;
}

// What the text reads as; outer none when the reference cannot tell (a number beyond the
// range of a double, which nlohmann-json refuses and the grammar allows).
std::optional<std::optional<SharedRecord>> reference_read(std::string_view text) {
  const std::optional<SharedRecord> unreadable;
  // Neither a NUL byte nor a byte-order mark has a place in the grammar; nlohmann-json takes
  // the first for the end and passes over the second.
  if (text.find('\0') != std::string_view::npos || text.starts_with("\xEF\xBB\xBF")) return unreadable;
  int deepest = 0;
  bool repeated = false;
  std::set<std::string> seen;
  const json::parser_callback_t watch = [&](int depth, json::parse_event_t event, json& parsed) {
    deepest = std::max(deepest, depth);
    if (event == json::parse_event_t::key && depth == 1) {
      const auto& name = parsed.get_ref<const std::string&>();
      if (name == "v" || name == "user_id" || name == "refresh_token" || name == "updated_at")
        repeated |= !seen.insert(name).second;
    }
    return true;
  };
  json j;
  try {
    j = json::parse(text, watch);
  } catch (const json::out_of_range&) {
    return std::nullopt;
  } catch (const json::exception&) {
    return unreadable;
  }
  if (deepest > kMaxEnclosing) return unreadable;

  SharedRecord r{0, {}, {}, 0};
  if (j.is_object()) {
    if (repeated || !j.contains("v") || !j.contains("user_id") || !j.contains("refresh_token")) return unreadable;
    if (!version_of(j["v"], &r.v) || !j["user_id"].is_string() || !j["refresh_token"].is_string()) return unreadable;
    if (j.contains("updated_at") && !time_of(j["updated_at"], &r.updated_at)) return unreadable;
    r.user_id = j["user_id"];
    r.refresh_token = j["refresh_token"];
    return r;
  }
  if (j.is_array() && (j.size() == 3 || j.size() == 4)) {
    if (!version_of(j[0], &r.v) || !j[1].is_string() || !j[2].is_string()) return unreadable;
    if (j.size() == 4 && !time_of(j[3], &r.updated_at)) return unreadable;
    r.user_id = j[1];
    r.refresh_token = j[2];
    return r;
  }
  return unreadable;
}

bool only(std::string_view text, std::string_view alphabet) {
  return text.find_first_not_of(alphabet) == std::string_view::npos;
}

bool rules_hold(std::string_view user_id, std::string_view token) {
  static constexpr std::string_view kAlnum = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  const std::string user_alphabet = std::string(kAlnum) + "_-", token_alphabet = std::string(kAlnum) + "+-./=_~";
  return !user_id.empty() && user_id.size() <= 64 && only(user_id, user_alphabet) && token.size() >= 16 &&
         token.size() <= 4096 && only(token, token_alphabet);
}

void check_writer(const SharedRecord& r) {
  const std::string text = velmo::signin::shared_record_json(r);
  const std::string expected = "{\"v\":" + std::to_string(r.v) + ",\"user_id\":" + json(r.user_id).dump() +
                               ",\"refresh_token\":" + json(r.refresh_token).dump() +
                               ",\"updated_at\":" + std::to_string(r.updated_at) + "}";
  FUZZ_CHECK(text == expected);
  const auto back = velmo::signin::parse_shared_record_text(text);
  FUZZ_CHECK(back && same_record(*back, r));
}

void check_rules(std::string_view user_id, std::string_view token) {
  const auto made = velmo::signin::new_shared_record(user_id, token);
  FUZZ_CHECK(made.has_value() == rules_hold(user_id, token));
  if (!made) return;
  FUZZ_CHECK(made->v == 1 && made->user_id == user_id && made->refresh_token == token && made->updated_at > 0);
  const std::string text = velmo::signin::shared_record_json(*made);
  FUZZ_CHECK(text.size() == 53 + user_id.size() + token.size() + std::to_string(made->updated_at).size());
  check_writer(*made);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  const std::string_view text = velmo::fuzz::text_of(data, size);
  const auto read = velmo::signin::parse_shared_record_text(text);
  if (const auto expected = reference_read(text)) {
    FUZZ_CHECK(read.has_value() == expected->has_value());
    if (read) FUZZ_CHECK(same_record(*read, **expected));
  }
  if (read) {
    check_writer(*read);
    check_rules(read->user_id, read->refresh_token);
  }

  const std::size_t nul = text.find('\0');
  const std::string_view user_id = text.substr(0, nul);
  const std::string_view rest = nul == std::string_view::npos ? std::string_view{} : text.substr(nul + 1);
  check_rules(user_id, rest.substr(0, rest.find('\0')));
  return 0;
}
