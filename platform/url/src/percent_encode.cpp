/*
 * Decides which bytes are written as %XX in each part of a URL, and answers questions about
 * schemes for the URL, host and pattern code. A table built at compile time holds one bit mask per
 * ASCII byte; in_encode_set tests one bit of it, and append_encoded turns a hit into '%' and two
 * upper-case hex digits. The scheme functions compare exact lower-case text, so callers fold the
 * scheme first.
 */
#include <array>

#include "internal.h"

namespace velmo::url::detail {
namespace {

// One bit per set for each ASCII byte; every non-ASCII byte is in every set.
constexpr std::uint8_t bit(EncodeSet s) { return static_cast<std::uint8_t>(1u << static_cast<unsigned>(s)); }

constexpr std::array<std::uint8_t, 128> make_table() {
  std::array<std::uint8_t, 128> t{};
  const std::uint8_t all = bit(EncodeSet::kC0Control) | bit(EncodeSet::kFragment) | bit(EncodeSet::kQuery) |
                           bit(EncodeSet::kSpecialQuery) | bit(EncodeSet::kPath) | bit(EncodeSet::kUserinfo);
  for (int c = 0; c < 0x20; ++c) t[c] = all;
  t[0x7F] = all;
  auto add = [&](std::string_view chars, std::uint8_t sets) {
    for (char c : chars) t[static_cast<unsigned char>(c)] |= sets;
  };
  const std::uint8_t query_and_up = bit(EncodeSet::kQuery) | bit(EncodeSet::kSpecialQuery) |
                                    bit(EncodeSet::kPath) | bit(EncodeSet::kUserinfo);
  add(" \"<>", bit(EncodeSet::kFragment) | query_and_up);
  add("`", bit(EncodeSet::kFragment) | bit(EncodeSet::kPath) | bit(EncodeSet::kUserinfo));
  add("#", query_and_up);
  // Only special schemes encode the apostrophe in a query.
  add("'", bit(EncodeSet::kSpecialQuery));
  add("?{}", bit(EncodeSet::kPath) | bit(EncodeSet::kUserinfo));
  add("/:;=@[\\]^|", bit(EncodeSet::kUserinfo));
  return t;
}

constexpr std::array<std::uint8_t, 128> kTable = make_table();
constexpr char kHex[] = "0123456789ABCDEF";

}  // namespace

// The first test also keeps the index inside the 128 entries.
bool in_encode_set(unsigned char c, EncodeSet set) { return c >= 0x80 || (kTable[c] & bit(set)) != 0; }

// '%' is in no set, so an escape such as %20 in the input is passed on and not encoded twice.
void append_encoded(std::string& out, unsigned char c, EncodeSet set) {
  if (in_encode_set(c, set)) {
    out += '%';
    out += kHex[c >> 4];
    out += kHex[c & 0xF];
  } else {
    out += static_cast<char>(c);
  }
}

void append_encoded(std::string& out, std::string_view text, EncodeSet set) {
  for (char c : text) append_encoded(out, static_cast<unsigned char>(c), set);
}

bool is_special_scheme(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" || scheme == "ftp" ||
         scheme == "file";
}

std::optional<std::uint16_t> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

}  // namespace velmo::url::detail
