// Helpers shared by the URL tests: reading the conformance data.
#pragma once

#include <fstream>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "velmo/url/url.h"

namespace velmo::url::testing {

// The conformance files hold lone UTF-16 surrogates in "\u" escapes, which a
// URL parser sees as U+FFFD once the text becomes scalar values; the JSON
// reader refuses them, so they are rewritten to that replacement first.
inline std::string replace_lone_surrogates(const std::string& text) {
  auto hex_at = [&](std::size_t i, unsigned& v) {
    if (i + 6 > text.size() || text[i] != '\\' || text[i + 1] != 'u') return false;
    v = static_cast<unsigned>(std::stoul(text.substr(i + 2, 4), nullptr, 16));
    return true;
  };
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == '\\') {
      out += "\\\\";
      i += 2;
      continue;
    }
    unsigned v = 0;
    if (hex_at(i, v) && v >= 0xD800 && v <= 0xDFFF) {
      unsigned low = 0;
      if (v <= 0xDBFF && hex_at(i + 6, low) && low >= 0xDC00 && low <= 0xDFFF) {
        out.append(text, i, 12);
        i += 12;
      } else {
        out += "\\uFFFD";
        i += 6;
      }
      continue;
    }
    out += text[i++];
  }
  return out;
}

inline nlohmann::json load_json(const std::string& name) {
  std::ifstream f(std::string(VELMO_WPT_URL_DIR) + "/" + name, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return nlohmann::json::parse(replace_lone_surrogates(ss.str()));
}

// The getters of the URL Standard's API, built from our accessors.
inline nlohmann::json components(const Url& u) {
  const std::string port = u.port() ? std::to_string(*u.port()) : "";
  const std::string hostname(u.host());
  auto prefixed = [](char c, std::optional<std::string_view> v) {
    return (!v || v->empty()) ? std::string() : c + std::string(*v);
  };
  return nlohmann::json{{"href", u.href()},
                        {"protocol", std::string(u.scheme()) + ":"},
                        {"username", std::string(u.username())},
                        {"password", std::string(u.password())},
                        {"host", port.empty() ? hostname : hostname + ":" + port},
                        {"hostname", hostname},
                        {"port", port},
                        {"pathname", std::string(u.path())},
                        {"search", prefixed('?', u.query())},
                        {"hash", prefixed('#', u.fragment())}};
}

}  // namespace velmo::url::testing
