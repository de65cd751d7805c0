#include "velmo/signin/handoff_url.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "velmo/signin/sso_client.h"
#include "velmo/text/utf8.h"

namespace velmo::signin {

namespace {


bool is_unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

}  // namespace

std::string percent_encode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size() * 3);
  for (unsigned char c : text) {
    if (is_unreserved(c)) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0x0F]);
    }
  }
  return out;
}

std::string safe_next_path(std::string_view address) {
  // Read the address as the page's browser will read the result: tab, LF and CR dropped
  // anywhere and a backslash taken for "/" before the query, or "/\host" and "/\t/host" would
  // pass the leading-slash rule below and name another host.
  const auto backslashes_to_slashes = [](std::string& text) {
    const auto path_end = std::min(text.find_first_of("?#"), text.size());
    std::replace(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(path_end), '\\', '/');
  };
  std::string read(text::trim_white_space(address));
  std::erase_if(read, [](char c) { return c == '\t' || c == '\n' || c == '\r'; });
  backslashes_to_slashes(read);
  std::string_view s = read;
  if (auto at = s.find("://"); at != std::string_view::npos) s.remove_prefix(at + 3);
  const auto first = s.find_first_of("/?#");
  if (first == std::string_view::npos) return "/";
  std::string out;
  if (s[first] != '/') out.push_back('/');
  out.append(s.substr(first));
  // The first "://" may have stood in the query or fragment; what is left before the next
  // "?" or "#" is the path the browser reads.
  backslashes_to_slashes(out);
  // "//host" would be read as another host; keep a single leading "/".
  std::size_t slashes = 0;
  while (slashes + 1 < out.size() && out[slashes] == '/' && out[slashes + 1] == '/') ++slashes;
  out.erase(0, slashes);
  return out;
}

std::string handoff_url(std::string_view ticket, std::string_view next_path) {
  std::string out(SIGNIN_ORIGIN);
  out += "/api/sso/session?ticket=";
  out += percent_encode(ticket);
  out += "&next=";
  out += percent_encode(next_path);
  return out;
}

}  // namespace velmo::signin
