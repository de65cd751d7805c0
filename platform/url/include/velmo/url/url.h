// Absolute URLs, parsed and serialised as the URL Standard's basic URL parser
// does, so that hosts read here are the hosts a page's own script sees.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velmo/result.h"

namespace velmo::url {

namespace detail {
class Parser;
}

// An immutable parsed URL. Copies are independent; accessors return views into
// this object, valid while it lives. Safe to share between threads read-only.
class Url {
 public:
  // Parses an absolute URL (no base). A relative or malformed input is an
  // error whose message is a short reason ("relative address", "invalid host").
  static velmo::Result<Url> parse(std::string_view input);
  // Parses input against base (may be null: the same as the one-argument form).
  static velmo::Result<Url> parse(std::string_view input, const Url* base);

  const std::string& href() const { return href_; }  // the whole serialisation
  std::string_view scheme() const { return scheme_; }  // lower case, no ':'
  std::string_view username() const { return username_; }
  std::string_view password() const { return password_; }
  bool has_host() const { return has_host_; }
  std::string_view host() const { return host_; }  // "" when none; IPv6 in brackets
  std::optional<std::uint16_t> port() const { return port_; }  // none when absent or default
  std::string_view path() const { return path_text_; }  // serialised path (opaque too)
  std::optional<std::string_view> query() const;  // without '?'
  std::optional<std::string_view> fragment() const;  // without '#'

  bool is_special() const;
  bool has_opaque_path() const { return opaque_path_; }

 private:
  friend class detail::Parser;
  Url() = default;
  void serialise();

  std::string href_;
  std::string scheme_;
  std::string username_;
  std::string password_;
  bool has_host_ = false;
  std::string host_;
  std::optional<std::uint16_t> port_;
  bool opaque_path_ = false;
  std::vector<std::string> segments_;  // list path; unused when opaque
  std::string path_text_;              // serialised path (the opaque path itself when opaque)
  bool has_query_ = false;
  std::string query_;
  bool has_fragment_ = false;
  std::string fragment_;
};

}  // namespace velmo::url
