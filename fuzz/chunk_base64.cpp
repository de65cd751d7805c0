// The update chunk decoder: any text decodes as a decoder written apart from it says (blanks
// skipped, the first "=" ends the text, any other byte outside the alphabet is "bad base64",
// a last group of one symbol gives nothing), from every starting offset; and bytes written
// in Base64, with blanks strewn in and padding or not, decode back to themselves.
//
// Input: the text; it is also taken as bytes to write in Base64, the first byte choosing
// where the blanks go and whether the padding stays.
#include <optional>
#include <string>
#include <vector>

#include "check.h"
#include "main/update_commands.h"

namespace {

using velmo::shell::update::decode_chunk_base64;

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::optional<std::vector<std::uint8_t>> reference_decode(std::string_view text) {
  std::vector<std::uint8_t> symbols;
  for (char c : text) {
    if (c == '=') break;
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') continue;
    const auto at = kAlphabet.find(c);
    if (at == std::string_view::npos) return std::nullopt;
    symbols.push_back(static_cast<std::uint8_t>(at));
  }
  std::vector<std::uint8_t> out;
  std::size_t i = 0;
  for (; i + 4 <= symbols.size(); i += 4) {
    const std::uint32_t group = symbols[i] << 18 | symbols[i + 1] << 12 | symbols[i + 2] << 6 | symbols[i + 3];
    out.insert(out.end(), {static_cast<std::uint8_t>(group >> 16), static_cast<std::uint8_t>(group >> 8),
                           static_cast<std::uint8_t>(group)});
  }
  const std::size_t left = symbols.size() - i;
  if (left >= 2) out.push_back(static_cast<std::uint8_t>(symbols[i] << 2 | symbols[i + 1] >> 4));
  if (left == 3) out.push_back(static_cast<std::uint8_t>(symbols[i + 1] << 4 | symbols[i + 2] >> 2));
  return out;
}

std::string encode(std::string_view bytes, unsigned char shape) {
  std::string out;
  const char blanks[] = {' ', '\t', '\n', '\r'};
  const std::size_t every = 1 + (shape >> 3);  // a blank after this many symbols, when asked
  auto put = [&](char c) {
    out += c;
    if ((shape & 4) && out.size() % every == 0) out += blanks[out.size() % 4];
  };
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t g = static_cast<unsigned char>(bytes[i]) << 16 | static_cast<unsigned char>(bytes[i + 1]) << 8 |
                            static_cast<unsigned char>(bytes[i + 2]);
    for (int s = 18; s >= 0; s -= 6) put(kAlphabet[(g >> s) & 63]);
  }
  const std::size_t left = bytes.size() - i;
  if (left > 0) {
    const std::uint32_t g = static_cast<unsigned char>(bytes[i]) << 16 |
                            (left == 2 ? static_cast<unsigned char>(bytes[i + 1]) << 8 : 0);
    put(kAlphabet[g >> 18]);
    put(kAlphabet[(g >> 12) & 63]);
    if (left == 2) put(kAlphabet[(g >> 6) & 63]);
    if (shape & 1) out.append(3 - left, '=');
  }
  return out;
}

void check_text(std::string_view text) {
  std::string own(text);  // decoded in place, as the chunk command's own copy is
  const auto got = decode_chunk_base64(own);
  const auto want = reference_decode(text);
  FUZZ_CHECK(got.ok() == want.has_value());
  if (got)
    FUZZ_CHECK(std::vector<std::uint8_t>(got->begin(), got->end()) == *want);
  else
    FUZZ_CHECK(got.error().message == "bad base64");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  const std::string_view text = velmo::fuzz::text_of(data, size);
  for (std::size_t offset = 0; offset < 4 && offset <= text.size(); ++offset) check_text(text.substr(offset));

  if (size == 0) return 0;
  const std::string_view bytes = text.substr(1);
  std::string encoded = encode(bytes, data[0]);
  const auto back = decode_chunk_base64(encoded);
  FUZZ_CHECK(back.ok() && std::string_view(reinterpret_cast<const char*>(back->data()), back->size()) == bytes);
  return 0;
}
