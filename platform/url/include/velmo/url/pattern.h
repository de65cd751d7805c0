// Origin patterns (the URL Pattern constructor-string form, literal text and
// '*' wildcards per component) and window / web-view label wildcards.
// Compiled once; matching allocates nothing. Immutable after compile, so
// shareable between threads.
#pragma once

#include <string>
#include <string_view>

#include "velmo/result.h"
#include "velmo/url/url.h"

namespace velmo::url {

class UrlPattern {
 public:
  // Components the text leaves open follow the constructor-string defaults
  // (username and password "*", port "" so only the default port matches);
  // a missing or empty search or hash, and a missing, empty or "/" pathname,
  // become "*". Syntax beyond literals and '*' (groups, regexps, modifiers,
  // escapes) is refused rather than matched wrongly.
  static velmo::Result<UrlPattern> compile(std::string_view constructor_string);
  bool matches(const Url& url) const;
  const std::string& source() const { return source_; }

  // The compiled components, '*' meaning any run of characters.
  const std::string& protocol() const { return protocol_; }
  const std::string& username() const { return username_; }
  const std::string& password() const { return password_; }
  const std::string& hostname() const { return hostname_; }
  const std::string& port() const { return port_; }
  const std::string& pathname() const { return pathname_; }
  const std::string& search() const { return search_; }
  const std::string& hash() const { return hash_; }

 private:
  UrlPattern() = default;
  std::string source_;
  std::string protocol_, username_, password_, hostname_, port_, pathname_, search_, hash_;
};

// '*' matches any run of characters (also none); every other character
// matches itself; the whole label must match; case-sensitive.
class LabelPattern {
 public:
  static velmo::Result<LabelPattern> compile(std::string_view pattern);
  bool matches(std::string_view label) const;
  const std::string& source() const { return source_; }

 private:
  LabelPattern() = default;
  std::string source_;
};

// Whole-text wildcard match where '*' in pattern matches any run. No allocation.
bool wildcard_match(std::string_view pattern, std::string_view text);

}  // namespace velmo::url
