/*
 * Finds the asset that answers a request path, names its content type and turns a window's address
 * into a full one. resolve_asset normalises the path, tries a fixed list of names against the
 * asset source and passes the first hit to content_type_for. window_address builds addresses under
 * the same scheme.
 */
#include "velmo/framework/assets.h"

#include <array>

#include "velmo/text/percent.h"
#include "velmo/text/utf8.h"

namespace velmo::framework {
namespace {

bool ends_with(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

}  // namespace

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
  // The match is case-sensitive, so "A.PNG" falls through to the look at the bytes.
  for (const auto& e : kTypes)
    if (ends_with(name, e.ext)) return std::string(e.type);
  // No telling name: an HTML-looking start is a page, anything else bytes.
  std::string_view head(reinterpret_cast<const char*>(bytes.data()), bytes.size() < 64 ? bytes.size() : 64);
  // Only the first 64 bytes count: a page that starts with 64 or more blanks is served as plain
  // bytes.
  const auto first = head.find_first_not_of(" \t\r\n");
  if (first != std::string_view::npos && head[first] == '<') return "text/html";
  return "application/octet-stream";
}

std::optional<ResolvedAsset> resolve_asset(const AssetSource& assets, std::string_view request_path) {
  std::string_view raw = request_path;
  if (!raw.empty() && raw.back() == '/') raw.remove_suffix(1);
  std::string path = text::to_valid_utf8(text::percent_decode(raw));
  // The else branch drops the first character without checking it, so a non-empty path is expected
  // to begin with "/".
  if (path.empty()) path = "index.html";
  else path.erase(0, 1);

  // Order decides: "/docs/" tries "/docs", "/docs.html", "/docs/index.html", then "/index.html".
  // The last entry gives unknown paths the start page, so nothing is returned only when that is
  // absent too.
  const std::array<std::string, 4> names{path, path + ".html", path + "/index.html", "index.html"};
  for (const auto& name : names) {
    std::string key = "/" + name;
    if (auto bytes = assets.get(key)) {
      // The type is worked out first, because the next line moves the bytes away.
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
