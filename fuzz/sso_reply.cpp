// The sign-in client's judgement of a reply, with the transport left out: for any head,
// status, completeness and body, each call gives what its table says. The body is read by
// nlohmann-json; its nesting and NUL bytes are judged by a scan of the text of our own.
//
// Input: a byte whose low bits say whether a head came and the body is complete and which
// call reads the reply, two bytes choosing the status, then the body.
#include <nlohmann/json.hpp>

#include <array>
#include <optional>
#include <string>

#include "check.h"
#include "velmo/signin/sso_client.h"

namespace {

using nlohmann::json;
using namespace velmo::signin;

// The deepest nesting of arrays and objects in a text that is JSON.
int nesting(std::string_view text) {
  int level = 0, deepest = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') ++i;
      else if (c == '"') in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      deepest = std::max(deepest, ++level);
    } else if (c == ']' || c == '}') {
      --level;
    }
  }
  return deepest;
}

// The reply as the read rule takes it: the error, or the JSON value.
std::optional<NetError> judged(const ReplyRead& r, json* value) {
  if (!r.head) return NetError::Unavailable;
  if (r.status == 401 || r.status == 403) return NetError::Refused;
  if (r.status < 200 || r.status > 299) return NetError::Unavailable;
  if (!r.body_complete || r.body.size() > kMaxReplyBytes) return NetError::BadReply;
  if (r.body.find('\0') != std::string::npos) return NetError::BadReply;
  *value = json::parse(r.body, nullptr, false);
  if (value->is_discarded() || nesting(r.body) > kMaxReplyDepth) return NetError::BadReply;
  return std::nullopt;
}

const std::string* text_member(const json& j, const char* name) {
  if (!j.is_object() || !j.contains(name) || !j[name].is_string()) return nullptr;
  return &j[name].get_ref<const std::string&>();
}

template <class T>
void check_error(const NetResult<T>& got, NetError want) {
  FUZZ_CHECK(!got.ok() && got.error() == want);
}

void check_refresh(const ReplyRead& r) {
  const auto got = refresh_reply(r);
  json j;
  if (auto e = judged(r, &j)) return check_error(got, *e);
  const std::string *token = text_member(j, "token"), *refresh = text_member(j, "refreshToken");
  if (!token || !refresh) return check_error(got, NetError::BadReply);
  FUZZ_CHECK(got.ok() && got->token == *token && got->refresh_token == *refresh);
}

void check_ticket(const ReplyRead& r) {
  const auto got = ticket_reply(r);
  json j;
  if (auto e = judged(r, &j)) return check_error(got, *e);
  const std::string* ticket = text_member(j, "ticket");
  if (!ticket || ticket->size() < TICKET_MIN_LEN) return check_error(got, NetError::BadReply);
  FUZZ_CHECK(got.ok() && *got == *ticket);
}

void check_session(const ReplyRead& r) {
  const auto got = session_reply(r);
  json j;
  if (auto e = judged(r, &j)) return check_error(got, *e);
  const std::string* id = j.is_object() && j.contains("user") ? text_member(j["user"], "id") : nullptr;
  const std::string *token = text_member(j, "token"), *refresh = text_member(j, "refreshToken");
  if (!id || id->empty() || !token || !refresh) return check_error(got, NetError::BadReply);
  FUZZ_CHECK(got.ok() && got->user_id == *id && got->token == *token && got->refresh_token == *refresh);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  if (size < 3) return 0;
  static constexpr std::array<long, 12> kStatuses = {200, 201, 204, 299, 401, 403, 300, 199, 404, 500, 100, 0};
  ReplyRead r;
  r.head = (data[0] & 1) == 0;
  r.body_complete = (data[0] & 2) == 0;
  const unsigned pick = data[1] | (data[2] << 8);
  r.status = pick < 0xF000 ? kStatuses[pick % kStatuses.size()] : static_cast<long>(pick - 0xF000);
  r.body.assign(reinterpret_cast<const char*>(data + 3), size - 3);
  switch ((data[0] >> 2) % 3) {
    case 0: check_refresh(r); break;
    case 1: check_ticket(r); break;
    default: check_session(r); break;
  }
  return 0;
}
