// Host parsing: domains through UTS #46 (ICU), IPv4 in all its number forms,
// IPv6, and opaque hosts of non-special schemes.
#include <unicode/uidna.h>

#include <array>
#include <memory>
#include <vector>

#include "internal.h"
#include "velmo/text/percent.h"
#include "velmo/text/utf8.h"

namespace velmo::url::detail {
namespace {

velmo::Error host_error() { return velmo::make_error("invalid host"); }

bool is_forbidden_host_byte(unsigned char c) {
  switch (c) {
    case 0x00: case 0x09: case 0x0A: case 0x0D: case ' ': case '#': case '/': case ':': case '<':
    case '>': case '?': case '@': case '[': case '\\': case ']': case '^': case '|':
      return true;
    default:
      return false;
  }
}

// Stricter than the opaque check: it adds the remaining control bytes, DEL and '%', because a
// domain has already been percent-decoded when it gets here.
bool is_forbidden_domain_byte(unsigned char c) {
  return is_forbidden_host_byte(c) || c <= 0x1F || c == '%' || c == 0x7F;
}

// ---- IPv4 ----

// Parses one dotted part; none on failure. Values beyond 32 bits saturate,
// which every caller then refuses as out of range.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view input) {
  if (input.empty()) return std::nullopt;
  unsigned radix = 10;
  if (input.size() >= 2 && input[0] == '0' && (input[1] == 'x' || input[1] == 'X')) {
    radix = 16;
    input.remove_prefix(2);
  } else if (input.size() >= 2 && input[0] == '0') {
    radix = 8;
    input.remove_prefix(1);
  }
  // Only a bare "0x" can get here empty, and it counts as zero; a lone "0" has stayed decimal.
  if (input.empty()) return 0;
  std::uint64_t value = 0;
  for (char ch : input) {
    const auto c = static_cast<unsigned char>(ch);
    unsigned digit;
    if (radix == 16 && is_ascii_hex(c)) {
      digit = is_ascii_digit(c) ? c - '0' : (c | 0x20) - 'a' + 10;
    } else if (radix == 10 && is_ascii_digit(c)) {
      digit = c - '0';
    } else if (radix == 8 && c >= '0' && c <= '7') {
      digit = c - '0';
    } else {
      return std::nullopt;
    }
    value = value * radix + digit;
    // The clamp keeps the next multiplication far from 64-bit overflow however long the input is,
    // while 2^33 is still above each limit parse_ipv4 tests.
    if (value > (std::uint64_t{1} << 33)) value = std::uint64_t{1} << 33;
  }
  return value;
}

// Gives at least one part, even for empty input, so callers may use back(). Empty labels are kept,
// and the parts are views into s, whose text must outlive them.
std::vector<std::string_view> split_dots(std::string_view s) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t dot = s.find('.', start);
    if (dot == std::string_view::npos) {
      parts.push_back(s.substr(start));
      return parts;
    }
    parts.push_back(s.substr(start, dot - start));
    start = dot + 1;
  }
}

// Decides whether parse_host treats a domain as IPv4. A yes is final: if parse_ipv4 then refuses
// the text, the host is invalid and does not fall back to being a domain.
bool ends_in_a_number(std::string_view input) {
  // The last label, ignoring one trailing empty label.
  if (!input.empty() && input.back() == '.') {
    if (input.size() == 1) return false;
    input.remove_suffix(1);
  }
  const std::size_t dot = input.rfind('.');
  const std::string_view last = dot == std::string_view::npos ? input : input.substr(dot + 1);
  if (!last.empty()) {
    bool all_digits = true;
    // Digits alone are enough, even where the number does not parse: "09" is bad octal, yet it
    // must still lead to the IPv4 parser and be refused there.
    for (char c : last) all_digits = all_digits && is_ascii_digit(static_cast<unsigned char>(c));
    if (all_digits) return true;
  }
  return parse_ipv4_number(last).has_value();
}

// Accepts one to four parts, the last of which fills the bytes the others leave free. For "127.1"
// the count is 2, the last part may go up to 2^24 - 1, and the address is 1 + (127 << 24), written
// as 127.0.0.1.
velmo::Result<std::string> parse_ipv4(std::string_view input) {
  auto parts = split_dots(input);
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return host_error();
  std::array<std::uint64_t, 4> numbers{};
  for (std::size_t i = 0; i < parts.size(); ++i) {
    auto n = parse_ipv4_number(parts[i]);
    if (!n) return host_error();
    numbers[i] = *n;
  }
  const std::size_t count = parts.size();
  for (std::size_t i = 0; i + 1 < count; ++i)
    if (numbers[i] > 255) return host_error();
  // With one part the shift is 32 and with four it is 8. This test also catches the clamped value
  // from parse_ipv4_number.
  if (numbers[count - 1] >= (std::uint64_t{1} << (8 * (5 - count)))) return host_error();
  std::uint64_t address = numbers[count - 1];
  for (std::size_t i = 0; i + 1 < count; ++i) address += numbers[i] << (8 * (3 - i));
  std::string out;
  for (int i = 3; i >= 0; --i) {
    out += std::to_string((address >> (8 * i)) & 0xFF);
    if (i) out += '.';
  }
  return out;
}

// ---- IPv6 ----

velmo::Result<std::string> parse_ipv6(std::string_view input) {
  std::array<std::uint16_t, 8> address{};
  int piece = 0;
  // Index at which the pieces after "::" continue, or -1 while none was seen.
  int compress = -1;
  std::size_t p = 0;
  const std::size_t n = input.size();
  // Reading past the end gives -1, which equals no byte, so the lookahead below needs no bounds
  // checks.
  auto at = [&](std::size_t i) -> int { return i < n ? static_cast<unsigned char>(input[i]) : -1; };

  if (at(p) == ':') {
    if (at(p + 1) != ':') return host_error();
    p += 2;
    compress = ++piece;
  }
  while (at(p) != -1) {
    if (piece == 8) return host_error();
    if (at(p) == ':') {
      // The colon after a piece is consumed further down, so one met here is the second of a "::",
      // which may occur only once.
      if (compress != -1) return host_error();
      ++p;
      compress = ++piece;
      continue;
    }
    unsigned value = 0;
    int length = 0;
    while (length < 4 && at(p) != -1 && is_ascii_hex(static_cast<unsigned char>(at(p)))) {
      const auto c = static_cast<unsigned char>(at(p));
      value = value * 16 + (is_ascii_digit(c) ? c - '0' : (c | 0x20) - 'a' + 10);
      ++p;
      ++length;
    }
    if (at(p) == '.') {
      if (length == 0) return host_error();
      // The digits just read as hex were the first decimal number; go back and read them again as
      // IPv4.
      p -= static_cast<std::size_t>(length);
      // The dotted tail fills two pieces, so it can start at piece 6 at the latest.
      if (piece > 6) return host_error();
      int numbers_seen = 0;
      while (at(p) != -1) {
        int ipv4_piece = -1;
        if (numbers_seen > 0) {
          if (at(p) == '.' && numbers_seen < 4)
            ++p;
          else
            return host_error();
        }
        if (at(p) == -1 || !is_ascii_digit(static_cast<unsigned char>(at(p)))) return host_error();
        while (at(p) != -1 && is_ascii_digit(static_cast<unsigned char>(at(p)))) {
          // A digit after a leading zero is refused, so "0" passes and "01" does not.
          const int number = at(p) - '0';
          if (ipv4_piece == -1)
            ipv4_piece = number;
          else if (ipv4_piece == 0)
            return host_error();
          else
            ipv4_piece = ipv4_piece * 10 + number;
          if (ipv4_piece > 255) return host_error();
          ++p;
        }
        // Two numbers share a piece: 192 then 168 gives 192 * 0x100 + 168 = 0xC0A8.
        address[piece] = static_cast<std::uint16_t>(address[piece] * 0x100 + ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece;
      }
      if (numbers_seen != 4) return host_error();
      break;
    } else if (at(p) == ':') {
      ++p;
      if (at(p) == -1) return host_error();
    } else if (at(p) != -1) {
      return host_error();
    }
    address[piece] = static_cast<std::uint16_t>(value);
    ++piece;
  }
  if (compress != -1) {
    // Move the pieces read after "::" to the end. For "1::2" compress is 2 and piece is 3, so one
    // swap takes the 2 from index 2 to index 7 and leaves a zero behind.
    int swaps = piece - compress;
    piece = 7;
    while (piece != 0 && swaps > 0) {
      std::swap(address[piece], address[compress + swaps - 1]);
      --piece;
      --swaps;
    }
  } else if (piece != 8) {
    return host_error();
  }

  // Compress the first longest run of two or more zero pieces.
  int best = -1, best_len = 1;
  for (int i = 0; i < 8;) {
    if (address[i] != 0) {
      ++i;
      continue;
    }
    int j = i;
    while (j < 8 && address[j] == 0) ++j;
    // best_len starts at 1, so a lone zero is not compressed, and the strict comparison keeps the
    // earlier of two equal runs.
    if (j - i > best_len) {
      best = i;
      best_len = j - i;
    }
    i = j;
  }
  std::string out = "[";
  static constexpr char kHex[] = "0123456789abcdef";
  for (int i = 0; i < 8; ++i) {
    if (i == best) {
      // A preceding piece has already written one of the two colons; at the start there is none.
      out += i == 0 ? "::" : ":";
      i += best_len - 1;
      continue;
    }
    const unsigned v = address[i];
    bool started = false;
    for (int shift = 12; shift >= 0; shift -= 4) {
      const unsigned d = (v >> shift) & 0xF;
      if (d || started || shift == 0) {
        out += kHex[d];
        started = true;
      }
    }
    if (i != 7) out += ':';
  }
  out += ']';
  return out;
}

// ---- domains ----

struct IdnaCloser {
  void operator()(UIDNA* p) const { uidna_close(p); }
};

// Created once; ICU's UTS #46 object is immutable and safe to use from any thread.
const UIDNA* uts46() {
  static const std::unique_ptr<UIDNA, IdnaCloser> instance = [] {
    UErrorCode status = U_ZERO_ERROR;
    UIDNA* p = uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII |
                                   UIDNA_NONTRANSITIONAL_TO_UNICODE,
                               &status);
    // A failed open is remembered as null for the life of the process, and each conversion then
    // reports failure.
    if (U_FAILURE(status)) p = nullptr;
    return std::unique_ptr<UIDNA, IdnaCloser>(p);
  }();
  return instance.get();
}

bool needs_uts46(std::string_view domain) {
  bool label_start = true;
  for (std::size_t i = 0; i < domain.size(); ++i) {
    const char c = domain[i];
    if (static_cast<unsigned char>(c) >= 0x80) return true;
    if (label_start && domain.size() - i >= 4 && to_lower(c) == 'x' && to_lower(domain[i + 1]) == 'n' &&
        domain[i + 2] == '-' && domain[i + 3] == '-')
      return true;
    label_start = c == '.';
  }
  return false;
}

// CheckHyphens and VerifyDnsLength are off for the URL Standard.
constexpr uint32_t kIgnoredErrors = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG |
                                    UIDNA_ERROR_DOMAIN_NAME_TOO_LONG | UIDNA_ERROR_LEADING_HYPHEN |
                                    UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;

using IcuConvert = int32_t (*)(const UIDNA*, const char*, int32_t, char*, int32_t, UIDNAInfo*, UErrorCode*);

// Runs one ICU conversion; none on an ICU failure. errors gets the UTS #46 error bits.
std::optional<std::string> icu_to_ascii(IcuConvert convert, std::string_view input, uint32_t& errors) {
  const UIDNA* idna = uts46();
  if (!idna) return std::nullopt;
  std::string out(input.size() * 4 + 64, '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    UErrorCode status = U_ZERO_ERROR;
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    const int32_t len = convert(idna, input.data(), static_cast<int32_t>(input.size()), out.data(),
                                static_cast<int32_t>(out.size()), &info, &status);
    // On overflow ICU returns the length it needs, so one retry with that size is enough.
    if (status == U_BUFFER_OVERFLOW_ERROR && attempt == 0) {
      out.assign(static_cast<std::size_t>(len) + 1, '\0');
      continue;
    }
    if (U_FAILURE(status)) return std::nullopt;
    errors = info.errors & ~kIgnoredErrors;
    out.resize(static_cast<std::size_t>(len));
    return out;
  }
  return std::nullopt;
}

velmo::Result<std::string> domain_to_ascii(std::string_view domain) {
  std::string result;
  if (!needs_uts46(domain)) {
    // For ASCII without punycode labels, UTS #46 with these options only lower-cases.
    result.reserve(domain.size());
    for (char c : domain) result += to_lower(c);
  } else {
    const std::string input = text::to_valid_utf8(domain);
    uint32_t errors = 0;
    auto converted = icu_to_ascii(uidna_nameToASCII_UTF8, input, errors);
    if (!converted) return host_error();
    // Exact equality matters: with another error bit set beside the Bidi one, the domain is
    // refused below.
    if (errors == UIDNA_ERROR_BIDI) {
      // This ICU applies the Bidi Rule to every label once any label is
      // right-to-left; the current UTS #46 checks right-to-left labels only
      // (so "1.<arabic>" is valid). Check the labels one by one instead.
      std::string joined;
      bool first = true;
      for (std::string_view label : split_dots(*converted)) {
        if (!first) joined += '.';
        first = false;
        if (label.empty()) continue;
        uint32_t label_errors = 0;
        auto part = icu_to_ascii(uidna_labelToASCII_UTF8, label, label_errors);
        if (!part || label_errors != 0) return host_error();
        joined += *part;
      }
      // Each ASCII label (punycode ones decoded and validated again) must stay as it was.
      if (joined != *converted) return host_error();
      errors = 0;
    }
    if (errors != 0) return host_error();
    result = std::move(*converted);
  }
  if (result.empty()) return host_error();
  // Tested on the result, since decoding or mapping can produce such bytes: "a%2Fb" arrives here
  // as "a/b".
  for (char c : result)
    if (is_forbidden_domain_byte(static_cast<unsigned char>(c))) return host_error();
  return result;
}

}  // namespace

// Picks one of three routes. A leading '[' means IPv6 whatever the scheme, an opaque host is only
// checked and encoded, and the rest goes through percent-decoding, domain_to_ascii and, if the
// result ends in a number, parse_ipv4.
velmo::Result<std::string> parse_host(std::string_view input, bool is_opaque) {
  if (!input.empty() && input.front() == '[') {
    if (input.size() < 2 || input.back() != ']') return host_error();
    return parse_ipv6(input.substr(1, input.size() - 2));
  }
  if (is_opaque) {
    // '%' is allowed here, so existing escapes in an opaque host are kept as written. An empty
    // opaque host is valid and gives empty text.
    for (char c : input)
      if (is_forbidden_host_byte(static_cast<unsigned char>(c))) return host_error();
    std::string out;
    append_encoded(out, input, EncodeSet::kC0Control);
    return out;
  }
  auto ascii = domain_to_ascii(text::percent_decode(input));
  if (!ascii) return ascii;
  // Runs on the converted text, so digits that UTS #46 maps to ASCII, such as full-width ones, are
  // seen as numbers too.
  if (ends_in_a_number(*ascii)) return parse_ipv4(*ascii);
  return ascii;
}

}  // namespace velmo::url::detail
