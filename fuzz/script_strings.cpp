// The script string quoting of the page scripts and the offline page's two escapers. Each
// output read back as a script string literal (or as markup) gives the input (its broken
// UTF-8 repaired), and none can end its literal or element early. fuzz/check-script-strings.js
// checks the same outputs with a real script engine and HTML parser.
#include <unicode/uchar.h>

#include <string>

#include "check.h"
#include "js_string.h"
#include "main/offline_page.h"
#include "main/page_scripts.h"
#include "utf8_reference.h"

namespace {

using velmo::fuzz::decode_utf8;
using velmo::fuzz::read_js_string;

// What must never stand raw in a script source: what could be invisible or change meaning.
bool must_be_escaped(char32_t c) {
  if (c == ' ') return false;
  const auto mask = U_GET_GC_MASK(static_cast<UChar32>(c));
  return (mask & (U_GC_C_MASK | U_GC_Z_MASK)) != 0 || u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_GRAPHEME_EXTEND);
}

void check_quoted(std::string_view input, const std::vector<char32_t>& expected) {
  const std::string quoted = velmo::shell::quote_script_string(input);
  const auto source = decode_utf8(quoted);
  FUZZ_CHECK(source.valid);
  const auto literal = read_js_string(source.code_points);
  FUZZ_CHECK(literal.has_value());
  FUZZ_CHECK(literal->value == expected);
  for (char32_t c : literal->raw) FUZZ_CHECK(!must_be_escaped(c));
}

void check_script_literal(std::string_view input, const std::vector<char32_t>& expected) {
  const std::string inner = velmo::shell::script_literal_escape(input);
  for (unsigned char c : inner) FUZZ_CHECK(c != '<' && c >= 0x20 && c != 0x7F);
  const auto source = decode_utf8("\"" + inner + "\"");
  const auto literal = read_js_string(source.code_points);
  FUZZ_CHECK(literal.has_value());
  FUZZ_CHECK(literal->value == expected);
  for (char32_t c : literal->raw) FUZZ_CHECK(c != 0x2028 && c != 0x2029);
}

void check_html(std::string_view input) {
  const std::string escaped = velmo::shell::html_escape(input);
  std::string back;
  for (std::size_t i = 0; i < escaped.size();) {
    const char c = escaped[i];
    FUZZ_CHECK(c != '<' && c != '>' && c != '"');
    if (c != '&') {
      back += c;
      ++i;
      continue;
    }
    bool known = false;
    for (auto [ref, ch] : {std::pair{"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}}) {
      if (escaped.compare(i, std::char_traits<char>::length(ref), ref) == 0) {
        back += ch;
        i += std::char_traits<char>::length(ref);
        known = true;
        break;
      }
    }
    FUZZ_CHECK(known);
  }
  FUZZ_CHECK(back == input);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  const std::string_view input = velmo::fuzz::text_of(data, size);
  const auto expected = decode_utf8(input).code_points;
  check_quoted(input, expected);
  check_script_literal(input, expected);
  check_html(input);
  return 0;
}
