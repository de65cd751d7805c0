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
  add("'", bit(EncodeSet::kSpecialQuery));
  add("?{}", bit(EncodeSet::kPath) | bit(EncodeSet::kUserinfo));
  add("/:;=@[\\]^|", bit(EncodeSet::kUserinfo));
  return t;
}

constexpr std::array<std::uint8_t, 128> kTable = make_table();
constexpr char kHex[] = "0123456789ABCDEF";

int hex_value(unsigned char c) {
  if (is_ascii_digit(c)) return c - '0';
  return (c | 0x20) - 'a' + 10;
}

}  // namespace

bool in_encode_set(unsigned char c, EncodeSet set) { return c >= 0x80 || (kTable[c] & bit(set)) != 0; }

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

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '%' && i + 2 < text.size() && is_ascii_hex(static_cast<unsigned char>(text[i + 1])) && is_ascii_hex(static_cast<unsigned char>(text[i + 2]))) {
      out += static_cast<char>(hex_value(static_cast<unsigned char>(text[i + 1])) * 16 +
                               hex_value(static_cast<unsigned char>(text[i + 2])));
      i += 2;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

namespace {
// Length of the well-formed UTF-8 sequence at text[i], or 0 when ill-formed.
std::size_t utf8_sequence_length(std::string_view text, std::size_t i) {
  const auto b0 = static_cast<unsigned char>(text[i]);
  if (b0 < 0x80) return 1;
  std::size_t len;
  unsigned char lo = 0x80, hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;  // no surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  if (i + len > text.size()) return 0;
  for (std::size_t k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(text[i + k]);
    if (b < (k == 1 ? lo : 0x80) || b > (k == 1 ? hi : 0xBF)) return 0;
  }
  return len;
}
}  // namespace

bool is_well_formed_utf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      ++i;
      continue;
    }
    const std::size_t n = utf8_sequence_length(text, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::string to_well_formed_utf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t n = utf8_sequence_length(text, i);
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      // A maximal subpart of an ill-formed sequence becomes one replacement.
      const auto b0 = static_cast<unsigned char>(text[i]);
      std::size_t skip = 1;
      // Bytes above F4 never start a sequence: each stands alone.
      std::size_t want = b0 >= 0xF5 ? 1 : b0 >= 0xF0 ? 4 : b0 >= 0xE0 ? 3 : b0 >= 0xC2 ? 2 : 1;
      while (skip < want && i + skip < text.size()) {
        // Keep consuming while the prefix could still start a valid sequence.
        const auto b = static_cast<unsigned char>(text[i + skip]);
        unsigned char lo = 0x80, hi = 0xBF;
        if (skip == 1) {
          if (b0 == 0xE0) lo = 0xA0;
          if (b0 == 0xED) hi = 0x9F;
          if (b0 == 0xF0) lo = 0x90;
          if (b0 == 0xF4) hi = 0x8F;
        }
        if (b < lo || b > hi) break;
        ++skip;
      }
      i += skip;
    } else {
      out.append(text, i, n);
      i += n;
    }
  }
  return out;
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
