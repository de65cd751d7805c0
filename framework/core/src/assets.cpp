#include "velmo/framework/assets.h"

#include <array>

namespace velmo::framework {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Appends bytes as UTF-8, each maximal invalid subpart replaced by U+FFFD.
void append_utf8_lossy(std::string& out, std::string_view in) {
  static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
  std::size_t i = 0;
  while (i < in.size()) {
    const auto c = static_cast<unsigned char>(in[i]);
    if (c < 0x80) { out.push_back(static_cast<char>(c)); ++i; continue; }
    std::size_t len = 0;
    unsigned char lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) len = 2;
    else if (c >= 0xE0 && c <= 0xEF) { len = 3; if (c == 0xE0) lo = 0xA0; if (c == 0xED) hi = 0x9F; }
    else if (c >= 0xF0 && c <= 0xF4) { len = 4; if (c == 0xF0) lo = 0x90; if (c == 0xF4) hi = 0x8F; }
    if (len == 0) { out += kReplacement; ++i; continue; }
    std::size_t k = 1;
    for (; k < len && i + k < in.size(); ++k) {
      const auto cc = static_cast<unsigned char>(in[i + k]);
      const unsigned char l = k == 1 ? lo : 0x80, h = k == 1 ? hi : 0xBF;
      if (cc < l || cc > h) break;
    }
    if (k == len) out.append(in.substr(i, len));
    else out += kReplacement;
    i += k;
  }
}

bool ends_with(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

}  // namespace

std::string percent_decode_lossy(std::string_view text) {
  std::string bytes;
  bytes.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      const int h = hex_value(text[i + 1]), l = hex_value(text[i + 2]);
      if (h >= 0 && l >= 0) {
        bytes.push_back(static_cast<char>(h * 16 + l));
        i += 2;
        continue;
      }
    }
    bytes.push_back(text[i]);
  }
  std::string out;
  out.reserve(bytes.size());
  append_utf8_lossy(out, bytes);
  return out;
}

std::string content_type_for(std::string_view name, const std::vector<std::uint8_t>& bytes) {
  struct Entry { std::string_view ext, type; };
  static constexpr std::array<Entry, 20> kTypes{{
      {".html", "text/html"}, {".htm", "text/html"}, {".js", "text/javascript"},
      {".mjs", "text/javascript"}, {".css", "text/css"}, {".json", "application/json"},
      {".svg", "image/svg+xml"}, {".png", "image/png"}, {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"}, {".gif", "image/gif"}, {".webp", "image/webp"},
      {".ico", "image/vnd.microsoft.icon"}, {".woff", "font/woff"}, {".woff2", "font/woff2"},
      {".ttf", "font/ttf"}, {".wasm", "application/wasm"}, {".txt", "text/plain"},
      {".xml", "application/xml"}, {".map", "application/json"},
  }};
  for (const auto& e : kTypes)
    if (ends_with(name, e.ext)) return std::string(e.type);
  // No telling name: an HTML-looking start is a page, anything else bytes.
  std::string_view head(reinterpret_cast<const char*>(bytes.data()), bytes.size() < 64 ? bytes.size() : 64);
  const auto first = head.find_first_not_of(" \t\r\n");
  if (first != std::string_view::npos && head[first] == '<') return "text/html";
  return "application/octet-stream";
}

std::optional<ResolvedAsset> resolve_asset(const AssetSource& assets, std::string_view request_path) {
  std::string_view raw = request_path;
  if (!raw.empty() && raw.back() == '/') raw.remove_suffix(1);
  std::string path = percent_decode_lossy(raw);
  if (path.empty()) path = "index.html";
  else path.erase(0, 1);

  const std::array<std::string, 4> names{path, path + ".html", path + "/index.html", "index.html"};
  for (const auto& name : names) {
    std::string key = "/" + name;
    if (auto bytes = assets.get(key)) {
      auto type = content_type_for(name, *bytes);
      return ResolvedAsset{std::move(key), std::move(*bytes), std::move(type)};
    }
  }
  return std::nullopt;
}

std::string window_address(std::string_view address) {
  auto lower_starts = [&](std::string_view prefix) {
    if (address.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
      char c = address[i];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      if (c != prefix[i]) return false;
    }
    return true;
  };
  if (lower_starts("http://") || lower_starts("https://")) return std::string(address);
  if (lower_starts(std::string(kAssetScheme) + "://")) return std::string(address);
  std::string_view path = address;
  while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  return std::string(kAssetOrigin) + "/" + std::string(path);
}

}  // namespace velmo::framework
