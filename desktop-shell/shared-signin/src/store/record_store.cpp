#include "velmo/signin/record_store.h"

#include <charconv>
#include <ctime>

#include "velmo/platform/credstore.h"
#include "velmo/settings.h"
#include "velmo/text/utf8.h"

namespace velmo::signin {
namespace {

bool in_user_id_alphabet(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

bool in_token_alphabet(unsigned char c) {
  switch (c) {
    case '+': case '-': case '.': case '/': case '=': case '_': case '~':
      return true;
    default:
      return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
  }
}

bool record_rules_hold(std::string_view user_id, std::string_view token) {
  return !user_id.empty() && user_id.size() <= USER_ID_MAX_LEN && !has_bad_user_id_char(user_id) &&
         token.size() >= REFRESH_TOKEN_MIN_LEN && token.size() <= REFRESH_TOKEN_MAX_LEN && !has_bad_token_char(token);
}

void append_json_string(std::string& out, std::string_view s) {
  static constexpr char hex[] = "0123456789abcdef";
  out.push_back('"');
  for (const char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out.push_back(hex[c >> 4]);
          out.push_back(hex[c & 0xF]);
        } else {
          out.push_back(ch);
        }
    }
  }
  out.push_back('"');
}

// The strict reader of the stored record text. It is written out rather than built on
// nlohmann-json's SAX interface because that parser reads some texts otherwise than the
// grammar does: it stops at a number beyond the range of a double (1e400) even in a
// member that is only skipped, takes a NUL byte for the end of the text, so "{...}\0junk"
// reads, and passes over a leading byte-order mark. The text is an exchange format, so
// what reads must not depend on a library's limits. Beyond the grammar it refuses a
// repeated member among the four, a fractional, signed or out-of-range integer and null
// times, and it stops at kMaxDepth levels, so deep nesting cannot exhaust the stack.
class RecordReader {
 public:
  explicit RecordReader(std::string_view s) : s_(s) {}

  std::optional<SharedRecord> read() {
    ws();
    std::optional<SharedRecord> r;
    if (peek('{')) r = object();
    else if (peek('[')) r = array();
    if (!r) return std::nullopt;
    ws();
    if (i_ != s_.size()) return std::nullopt;
    return r;
  }

 private:
  static constexpr int kMaxDepth = 512;

  bool peek(char c) const { return i_ < s_.size() && s_[i_] == c; }
  bool eat(char c) {
    if (!peek(c)) return false;
    ++i_;
    return true;
  }
  void ws() {
    while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\n' || s_[i_] == '\r')) ++i_;
  }

  std::optional<SharedRecord> object() {
    ++i_;  // '{'
    SharedRecord r{0, {}, {}, 0};
    bool seen_v = false, seen_user = false, seen_token = false, seen_time = false;
    ws();
    if (!eat('}')) {
      for (;;) {
        ws();
        std::string name;
        if (!string(&name)) return std::nullopt;
        ws();
        if (!eat(':')) return std::nullopt;
        ws();
        bool ok = true;
        if (name == "v") ok = !std::exchange(seen_v, true) && version(&r.v);
        else if (name == "user_id") ok = !std::exchange(seen_user, true) && string(&r.user_id);
        else if (name == "refresh_token") ok = !std::exchange(seen_token, true) && string(&r.refresh_token);
        else if (name == "updated_at") ok = !std::exchange(seen_time, true) && int64(&r.updated_at);
        else ok = skip_value(0);
        if (!ok) return std::nullopt;
        ws();
        if (eat('}')) break;
        if (!eat(',')) return std::nullopt;
      }
    }
    if (!seen_v || !seen_user || !seen_token) return std::nullopt;
    return r;
  }

  std::optional<SharedRecord> array() {
    ++i_;  // '['
    SharedRecord r{0, {}, {}, 0};
    ws();
    if (!version(&r.v)) return std::nullopt;
    ws();
    if (!eat(',')) return std::nullopt;
    ws();
    if (!string(&r.user_id)) return std::nullopt;
    ws();
    if (!eat(',')) return std::nullopt;
    ws();
    if (!string(&r.refresh_token)) return std::nullopt;
    ws();
    if (eat(',')) {
      ws();
      if (!int64(&r.updated_at)) return std::nullopt;
      ws();
    }
    if (!eat(']')) return std::nullopt;
    return r;
  }

  // A JSON number token; sets whether it had a sign, fraction or exponent.
  bool number_token(std::string_view* tok, bool* integer) {
    const std::size_t start = i_;
    *integer = true;
    eat('-');
    if (eat('0')) {
    } else if (i_ < s_.size() && s_[i_] >= '1' && s_[i_] <= '9') {
      digits();
    } else {
      return false;
    }
    if (eat('.')) {
      *integer = false;
      if (!digits()) return false;
    }
    if (peek('e') || peek('E')) {
      *integer = false;
      ++i_;
      if (!eat('+')) eat('-');
      if (!digits()) return false;
    }
    *tok = s_.substr(start, i_ - start);
    return true;
  }

  bool digits() {
    const std::size_t start = i_;
    while (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9') ++i_;
    return i_ > start;
  }

  bool version(std::uint8_t* out) {
    std::string_view tok;
    bool integer = false;
    if (!number_token(&tok, &integer) || !integer || tok.front() == '-') return false;
    unsigned value = 0;
    const auto [p, ec] = std::from_chars(tok.data(), tok.data() + tok.size(), value);
    if (ec != std::errc() || p != tok.data() + tok.size() || value > 255) return false;
    *out = static_cast<std::uint8_t>(value);
    return true;
  }

  bool int64(std::int64_t* out) {
    std::string_view tok;
    bool integer = false;
    if (!number_token(&tok, &integer) || !integer) return false;
    const auto [p, ec] = std::from_chars(tok.data(), tok.data() + tok.size(), *out);
    return ec == std::errc() && p == tok.data() + tok.size();
  }

  bool hex4(std::uint32_t* out) {
    if (s_.size() - i_ < 4) return false;
    std::uint32_t v = 0;
    for (int k = 0; k < 4; ++k) {
      const char c = s_[i_++];
      v <<= 4;
      if (c >= '0' && c <= '9') v |= static_cast<std::uint32_t>(c - '0');
      else if (c >= 'a' && c <= 'f') v |= static_cast<std::uint32_t>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F') v |= static_cast<std::uint32_t>(c - 'A' + 10);
      else return false;
    }
    *out = v;
    return true;
  }

  // One raw UTF-8 sequence copied as it is; invalid UTF-8 makes the text unreadable.
  bool raw_utf8(std::string* out) {
    const std::size_t start = i_;
    if (!text::next_code_point(s_, i_)) return false;
    if (out) out->append(s_.substr(start, i_ - start));
    return true;
  }

  // A JSON string with its escapes decoded; out may be null to skip it.
  bool string(std::string* out) {
    if (!eat('"')) return false;
    if (out) out->clear();
    while (i_ < s_.size()) {
      const auto c = static_cast<unsigned char>(s_[i_]);
      if (c == '"') {
        ++i_;
        return true;
      }
      if (c < 0x20) return false;
      if (c >= 0x80) {
        if (!raw_utf8(out)) return false;
        continue;
      }
      ++i_;
      if (c != '\\') {
        if (out) out->push_back(static_cast<char>(c));
        continue;
      }
      if (i_ >= s_.size()) return false;
      const char e = s_[i_++];
      char plain = 0;
      switch (e) {
        case '"': plain = '"'; break;
        case '\\': plain = '\\'; break;
        case '/': plain = '/'; break;
        case 'b': plain = '\b'; break;
        case 'f': plain = '\f'; break;
        case 'n': plain = '\n'; break;
        case 'r': plain = '\r'; break;
        case 't': plain = '\t'; break;
        case 'u': {
          std::uint32_t u = 0;
          if (!hex4(&u)) return false;
          if (u >= 0xD800 && u <= 0xDBFF) {
            std::uint32_t lo = 0;
            if (!eat('\\') || !eat('u') || !hex4(&lo) || lo < 0xDC00 || lo > 0xDFFF) return false;
            u = 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00);
          } else if (u >= 0xDC00 && u <= 0xDFFF) {
            return false;
          }
          if (out) text::append_utf8(*out, u);
          continue;
        }
        default:
          return false;
      }
      if (out) out->push_back(plain);
    }
    return false;
  }

  bool literal(std::string_view word) {
    if (s_.substr(i_, word.size()) != word) return false;
    i_ += word.size();
    return true;
  }

  // Any valid JSON value, discarded.
  bool skip_value(int depth) {
    if (depth > kMaxDepth || i_ >= s_.size()) return false;
    switch (s_[i_]) {
      case '"': return string(nullptr);
      case 't': return literal("true");
      case 'f': return literal("false");
      case 'n': return literal("null");
      case '{': {
        ++i_;
        ws();
        if (eat('}')) return true;
        for (;;) {
          ws();
          if (!string(nullptr)) return false;
          ws();
          if (!eat(':')) return false;
          ws();
          if (!skip_value(depth + 1)) return false;
          ws();
          if (eat('}')) return true;
          if (!eat(',')) return false;
        }
      }
      case '[': {
        ++i_;
        ws();
        if (eat(']')) return true;
        for (;;) {
          ws();
          if (!skip_value(depth + 1)) return false;
          ws();
          if (eat(']')) return true;
          if (!eat(',')) return false;
        }
      }
      default: {
        std::string_view tok;
        bool integer = false;
        return number_token(&tok, &integer);
      }
    }
  }

  std::string_view s_;
  std::size_t i_ = 0;
};

velmo::Result<credstore::Entry> open_vault_entry(const VaultSpec& vault) {
  return credstore::Entry::open(vault.service, vault.account);
}

}  // namespace

bool has_bad_user_id_char(std::string_view bytes) {
  for (const char c : bytes)
    if (!in_user_id_alphabet(static_cast<unsigned char>(c))) return true;
  return false;
}

bool has_bad_token_char(std::string_view bytes) {
  for (const char c : bytes)
    if (!in_token_alphabet(static_cast<unsigned char>(c))) return true;
  return false;
}

std::int64_t unix_ms(std::int64_t sec, std::int64_t nsec) {
  if (sec < 0) return 0;
  return sec * 1000 + nsec / 1000000;
}

std::int64_t now_ms() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return unix_ms(ts.tv_sec, ts.tv_nsec);
}

std::optional<SharedRecord> new_shared_record(std::string_view user_id, std::string_view refresh_token) {
  if (!record_rules_hold(user_id, refresh_token)) return std::nullopt;
  return SharedRecord{1, std::string(user_id), std::string(refresh_token), now_ms()};
}

std::string shared_record_json(const SharedRecord& r) {
  std::string out;
  out.reserve(64 + r.user_id.size() + r.refresh_token.size());
  out += "{\"v\":";
  out += std::to_string(r.v);
  out += ",\"user_id\":";
  append_json_string(out, r.user_id);
  out += ",\"refresh_token\":";
  append_json_string(out, r.refresh_token);
  out += ",\"updated_at\":";
  out += std::to_string(r.updated_at);
  out += '}';
  return out;
}

std::optional<SharedRecord> parse_shared_record_text(std::string_view text) { return RecordReader(text).read(); }

std::string signin_service_for(std::string_view domain) {
  std::string out;
  std::size_t end = domain.size();
  for (;;) {
    const std::size_t dot = domain.rfind('.', end == 0 ? std::string_view::npos : end - 1);
    const std::size_t start = (dot == std::string_view::npos || dot >= end) ? 0 : dot + 1;
    if (!out.empty()) out.push_back('.');
    out.append(domain.substr(start, end - start));
    if (start == 0) break;
    end = start - 1;
  }
  return out + ".desktop.signin";
}

VaultSpec shared_vault_spec() { return VaultSpec{signin_service_for(velmo::settings::kPlatformDomain), "shared"}; }

// A store writes the new item before it removes the others, so a crash or a locked
// collection refusing the removal leaves several copies, the older ones spent. The
// valid record with the greatest updated_at is the current one. A locked copy cannot be
// read: it is passed over only when it was last written before the copy chosen, since
// refreshing with a spent token would end the sign-in of every program.
velmo::Result<std::optional<SharedRecord>> load_shared_record(const VaultSpec& vault) {
  auto entry = open_vault_entry(vault);
  if (!entry) return entry.error();
  auto copies = entry->get_copies();
  if (!copies) {
    if (credstore::is_not_found(copies.error())) return std::optional<SharedRecord>();
    return copies.error();
  }
  std::optional<SharedRecord> best;
  std::uint64_t best_written = 0;
  std::optional<velmo::Error> not_text;
  for (const auto& copy : *copies) {
    if (copy.locked) continue;
    auto text = credstore::utf16le_to_utf8(copy.secret);
    if (!text) {
      not_text = text.error();
      continue;
    }
    auto record = parse_shared_record_text(*text);
    if (!record || record->v != 1 || !record_rules_hold(record->user_id, record->refresh_token)) continue;
    if (!best || record->updated_at > best->updated_at) {
      best = std::move(record);
      best_written = copy.modified;
    }
  }
  for (const auto& copy : *copies)
    if (copy.locked && (!best || copy.modified >= best_written))
      return velmo::make_error("a copy of the record that may be newer is in a locked keyring");
  if (!best && not_text) return *not_text;
  return best;
}

velmo::Result<void> store_shared_record(const VaultSpec& vault, std::string_view text) {
  auto entry = open_vault_entry(vault);
  if (!entry) return entry.error();
  return entry->set_password(text);
}

velmo::Result<void> delete_shared_record(const VaultSpec& vault) {
  auto entry = open_vault_entry(vault);
  if (!entry) return entry.error();
  auto done = entry->delete_credential();
  if (!done && !credstore::is_not_found(done.error())) return done.error();
  return {};
}

}  // namespace velmo::signin
