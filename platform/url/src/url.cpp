// The basic URL parser (no state override) and the URL serialiser.
#include "velmo/url/url.h"

#include "internal.h"
#include "velmo/text/utf8.h"

namespace velmo::url {
namespace detail {
namespace {

enum class State {
  kSchemeStart, kScheme, kNoScheme, kSpecialRelativeOrAuthority, kPathOrAuthority, kRelative,
  kRelativeSlash, kSpecialAuthoritySlashes, kSpecialAuthorityIgnoreSlashes, kAuthority, kHost, kPort,
  kFile, kFileSlash, kFileHost, kPathStart, kPath, kOpaquePath, kQuery, kFragment,
};

// c() gives bytes as 0 to 255, so -1 cannot be mistaken for input.
constexpr int kEof = -1;

bool is_c0_or_space(unsigned char c) { return c <= 0x20; }

bool is_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_ascii_alpha(static_cast<unsigned char>(s[0])) && (s[1] == ':' || s[1] == '|');
}
bool is_normalized_windows_drive_letter(std::string_view s) { return is_windows_drive_letter(s) && s[1] == ':'; }
// The letter must be a whole segment: "C:/x" and "C:" count, "C:x" does not.
bool starts_with_windows_drive_letter(std::string_view s) {
  if (s.size() < 2 || !is_windows_drive_letter(s.substr(0, 2))) return false;
  if (s.size() == 2) return true;
  const char c = s[2];
  return c == '/' || c == '\\' || c == '?' || c == '#';
}

bool ieq(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (to_lower(a[i]) != to_lower(b[i])) return false;
  return true;
}
// Path bytes reach this after encoding, which leaves '%' alone, so a dot written as %2e or %2E is
// still recognised.
bool is_single_dot(std::string_view s) { return s == "." || ieq(s, "%2e"); }
bool is_double_dot(std::string_view s) {
  return s == ".." || ieq(s, ".%2e") || ieq(s, "%2e.") || ieq(s, "%2e%2e");
}

}  // namespace

// Holds the state of one parse. run cleans the input, parse walks it byte by byte and fills url_,
// and Url::serialise then derives the full text from the parts.
class Parser {
 public:
  static velmo::Result<Url> run(std::string_view raw, const Url* base) {
    // Decode first: dropping a tab or newline before the repair would join the halves of a
    // broken sequence around it into a character that was never there.
    std::string decoded;
    if (!text::is_valid_utf8(raw)) {
      decoded = text::to_valid_utf8(raw);
      raw = decoded;
    }
    // Strip leading and trailing C0 controls and spaces, drop tabs and newlines.
    std::size_t b = 0, e = raw.size();
    while (b < e && is_c0_or_space(static_cast<unsigned char>(raw[b]))) ++b;
    while (e > b && is_c0_or_space(static_cast<unsigned char>(raw[e - 1]))) --e;
    // cleaned owns the bytes that in_ views during the parse, so it must outlive the parser's last
    // read.
    std::string cleaned(raw.substr(b, e - b));
    if (cleaned.find_first_of("\t\n\r") != std::string::npos)
      std::erase_if(cleaned, [](char c) { return c == '\t' || c == '\n' || c == '\r'; });
    Parser p(cleaned, base);
    auto r = p.parse();
    if (!r) return r.error();
    // parse leaves href_ unset, and path_text_ too unless the path is opaque, so the URL is not
    // complete before this call.
    p.url_.serialise();
    return std::move(p.url_);
  }

 private:
  Parser(std::string_view input, const Url* base) : in_(input), base_(base) {}

  int c() const { return p_ < static_cast<std::ptrdiff_t>(in_.size()) ? static_cast<unsigned char>(in_[p_]) : kEof; }
  std::string_view remaining() const {
    // At the end of input p_ + 1 is past the size, and the result is empty.
    const std::size_t next = static_cast<std::size_t>(p_ + 1);
    return next <= in_.size() ? in_.substr(next) : std::string_view{};
  }
  bool special() const { return special_; }
  // The parser's only way to change the scheme, since special_ has to change with it.
  void set_scheme(std::string scheme) {
    url_.scheme_ = std::move(scheme);
    special_ = is_special_scheme(url_.scheme_);
  }
  void begin_query(State& state) {
    url_.has_query_ = true;
    // A relative reference may have copied the base's query, which this one replaces.
    url_.query_.clear();
    state = State::kQuery;
  }
  void begin_fragment(State& state) {
    // No clearing is needed: the base's fragment is never copied.
    url_.has_fragment_ = true;
    state = State::kFragment;
  }

  void shorten_path() {
    auto& path = url_.segments_;
    if (url_.scheme_ == "file" && path.size() == 1 && is_normalized_windows_drive_letter(path[0])) return;
    if (!path.empty()) path.pop_back();
  }

  void copy_authority_from_base() {
    url_.username_ = base_->username_;
    url_.password_ = base_->password_;
    url_.has_host_ = base_->has_host_;
    url_.host_ = base_->host_;
    url_.port_ = base_->port_;
  }
  void set_query_from_base() {
    url_.has_query_ = base_->has_query_;
    url_.query_ = base_->query_;
  }

  velmo::Result<void> parse();

  std::string_view in_;
  const Url* base_;
  Url url_;
  // Signed, because a restart sets it to -1 before the loop adds one.
  std::ptrdiff_t p_ = 0;
  bool special_ = false;  // cached: asked for every code point
};

// Runs the state machine until the end of input was handled. A state hands the current byte to the
// next one by stepping p_ back, which the loop's increment undoes. At the end of input this also
// keeps the loop going, so the new state sees the end as well. On an error url_ is left half
// filled, and run drops it.
velmo::Result<void> Parser::parse() {
  State state = State::kSchemeStart;
  std::string buffer;
  bool at_sign_seen = false, inside_brackets = false, password_token_seen = false;

  for (;; ++p_) {
    const int ch = c();
    switch (state) {
      case State::kSchemeStart:
        if (ch != kEof && is_ascii_alpha(static_cast<unsigned char>(ch))) {
          buffer += to_lower(static_cast<char>(ch));
          state = State::kScheme;
        } else {
          state = State::kNoScheme;
          --p_;
        }
        break;

      case State::kScheme:
        if (ch != kEof && (is_ascii_alpha(static_cast<unsigned char>(ch)) || is_ascii_digit(static_cast<unsigned char>(ch)) ||
                           ch == '+' || ch == '-' || ch == '.')) {
          buffer += to_lower(static_cast<char>(ch));
        } else if (ch == ':') {
          set_scheme(std::move(buffer));
          // The string was moved from, so its content is unspecified until cleared.
          buffer.clear();
          if (url_.scheme_ == "file") {
            state = State::kFile;
          } else if (special() && base_ && base_->scheme_ == url_.scheme_) {
            // With a base of the same scheme, "http:x" is a relative reference and not a host.
            state = State::kSpecialRelativeOrAuthority;
          } else if (special()) {
            state = State::kSpecialAuthoritySlashes;
          } else if (!remaining().empty() && remaining().front() == '/') {
            state = State::kPathOrAuthority;
            // Skips the first slash; the next state checks whether a second one follows.
            ++p_;
          } else {
            url_.opaque_path_ = true;
            state = State::kOpaquePath;
          }
        } else {
          buffer.clear();
          state = State::kNoScheme;
          // No scheme after all: read the whole input again from the first byte.
          p_ = -1;
        }
        break;

      case State::kNoScheme:
        // A base with an opaque path has no segments to resolve against, so only a fragment can be
        // applied to it.
        if (!base_ || (base_->opaque_path_ && ch != '#')) return velmo::make_error("relative address");
        if (base_->opaque_path_ && ch == '#') {
          set_scheme(base_->scheme_);
          url_.opaque_path_ = true;
          url_.path_text_ = base_->path_text_;
          set_query_from_base();
          begin_fragment(state);
        } else if (base_->scheme_ != "file") {
          state = State::kRelative;
          --p_;
        } else {
          state = State::kFile;
          --p_;
        }
        break;

      case State::kSpecialRelativeOrAuthority:
        if (ch == '/' && !remaining().empty() && remaining().front() == '/') {
          state = State::kSpecialAuthorityIgnoreSlashes;
          ++p_;
        } else {
          state = State::kRelative;
          --p_;
        }
        break;

      case State::kPathOrAuthority:
        if (ch == '/') {
          state = State::kAuthority;
        } else {
          state = State::kPath;
          --p_;
        }
        break;

      case State::kRelative:
        set_scheme(base_->scheme_);
        if (ch == '/' || (special() && ch == '\\')) {
          state = State::kRelativeSlash;
        } else {
          copy_authority_from_base();
          url_.segments_ = base_->segments_;
          set_query_from_base();
          if (ch == '?') {
            begin_query(state);
          } else if (ch == '#') {
            begin_fragment(state);
          } else if (ch != kEof) {
            // The reference has its own path, so the base's query and last segment go: "c" against
            // /a/b?q gives /a/c. Empty input keeps both.
            url_.has_query_ = false;
            url_.query_.clear();
            shorten_path();
            state = State::kPath;
            --p_;
          }
        }
        break;

      case State::kRelativeSlash:
        if (special() && (ch == '/' || ch == '\\')) {
          state = State::kSpecialAuthorityIgnoreSlashes;
        } else if (ch == '/') {
          state = State::kAuthority;
        } else {
          // A path from the root keeps the base's authority but none of its segments.
          copy_authority_from_base();
          state = State::kPath;
          --p_;
        }
        break;

      case State::kSpecialAuthoritySlashes:
        state = State::kSpecialAuthorityIgnoreSlashes;
        if (ch == '/' && !remaining().empty() && remaining().front() == '/')
          ++p_;
        else
          --p_;
        break;

      case State::kSpecialAuthorityIgnoreSlashes:
        if (ch != '/' && ch != '\\') {
          state = State::kAuthority;
          --p_;
        }
        break;

      // Text is held back in buffer, since only a later '@' tells user information from a host.
      case State::kAuthority:
        if (ch == '@') {
          // An earlier '@' turns out to be part of the user information: "a@b@c" gives user name
          // a%40b and host c.
          if (at_sign_seen) buffer.insert(0, "%40");
          at_sign_seen = true;
          for (char b : buffer) {
            // Only the first colon separates the password; later ones are encoded as %3A.
            if (b == ':' && !password_token_seen) {
              password_token_seen = true;
              continue;
            }
            append_encoded(password_token_seen ? url_.password_ : url_.username_, static_cast<unsigned char>(b),
                           EncodeSet::kUserinfo);
          }
          buffer.clear();
        } else if (ch == kEof || ch == '/' || ch == '?' || ch == '#' || (special() && ch == '\\')) {
          if (at_sign_seen && buffer.empty()) return velmo::make_error("missing host");
          p_ -= static_cast<std::ptrdiff_t>(buffer.size()) + 1;
          buffer.clear();
          state = State::kHost;
        } else {
          buffer += static_cast<char>(ch);
        }
        break;

      case State::kHost:
        // Colons inside brackets belong to an IPv6 address.
        if (ch == ':' && !inside_brackets) {
          if (buffer.empty()) return velmo::make_error("missing host");
          auto host = parse_host(buffer, !special());
          if (!host) return host.error();
          url_.has_host_ = true;
          url_.host_ = std::move(*host);
          buffer.clear();
          state = State::kPort;
        } else if (ch == kEof || ch == '/' || ch == '?' || ch == '#' || (special() && ch == '\\')) {
          --p_;
          if (special() && buffer.empty()) return velmo::make_error("missing host");
          auto host = parse_host(buffer, !special());
          if (!host) return host.error();
          url_.has_host_ = true;
          url_.host_ = std::move(*host);
          buffer.clear();
          state = State::kPathStart;
        } else {
          if (ch == '[') inside_brackets = true;
          if (ch == ']') inside_brackets = false;
          buffer += static_cast<char>(ch);
        }
        break;

      case State::kPort:
        if (ch != kEof && is_ascii_digit(static_cast<unsigned char>(ch))) {
          buffer += static_cast<char>(ch);
        } else if (ch == kEof || ch == '/' || ch == '?' || ch == '#' || (special() && ch == '\\')) {
          if (!buffer.empty()) {
            std::uint32_t port = 0;
            for (char d : buffer) {
              port = port * 10 + static_cast<std::uint32_t>(d - '0');
              if (port > 65535) return velmo::make_error("invalid port");
            }
            const auto dflt = default_port(url_.scheme_);
            if (dflt && *dflt == port)
              url_.port_.reset();
            else
              url_.port_ = static_cast<std::uint16_t>(port);
            buffer.clear();
          }
          state = State::kPathStart;
          --p_;
        } else {
          return velmo::make_error("invalid port");
        }
        break;

      case State::kFile:
        set_scheme("file");
        url_.has_host_ = true;
        url_.host_.clear();
        if (ch == '/' || ch == '\\') {
          state = State::kFileSlash;
        } else if (base_ && base_->scheme_ == "file") {
          url_.host_ = base_->host_;
          url_.has_host_ = base_->has_host_;
          url_.segments_ = base_->segments_;
          set_query_from_base();
          if (ch == '?') {
            begin_query(state);
          } else if (ch == '#') {
            begin_fragment(state);
          } else if (ch != kEof) {
            url_.has_query_ = false;
            url_.query_.clear();
            // A drive letter in the reference replaces the base path outright; otherwise only its
            // last segment goes.
            if (!starts_with_windows_drive_letter(in_.substr(static_cast<std::size_t>(p_))))
              shorten_path();
            else
              url_.segments_.clear();
            state = State::kPath;
            --p_;
          }
        } else {
          state = State::kPath;
          --p_;
        }
        break;

      case State::kFileSlash:
        if (ch == '/' || ch == '\\') {
          state = State::kFileHost;
        } else {
          if (base_ && base_->scheme_ == "file") {
            url_.host_ = base_->host_;
            url_.has_host_ = base_->has_host_;
            if (!starts_with_windows_drive_letter(in_.substr(static_cast<std::size_t>(p_))) &&
                !base_->segments_.empty() && is_normalized_windows_drive_letter(base_->segments_[0]))
              url_.segments_.push_back(base_->segments_[0]);
          }
          state = State::kPath;
          --p_;
        }
        break;

      case State::kFileHost:
        if (ch == kEof || ch == '/' || ch == '\\' || ch == '?' || ch == '#') {
          --p_;
          if (is_windows_drive_letter(buffer)) {
            // The buffer is not reset: the path state takes it as its first segment.
            state = State::kPath;
          } else if (buffer.empty()) {
            url_.has_host_ = true;
            url_.host_.clear();
            state = State::kPathStart;
          } else {
            // File hosts go through the domain route, as "file" is a special scheme.
            auto host = parse_host(buffer, false);
            if (!host) return host.error();
            url_.has_host_ = true;
            // "localhost" and an empty host mean the same for files, so one form is kept.
            url_.host_ = *host == "localhost" ? std::string() : std::move(*host);
            buffer.clear();
            state = State::kPathStart;
          }
        } else {
          buffer += static_cast<char>(ch);
        }
        break;

      case State::kPathStart:
        if (special()) {
          state = State::kPath;
          if (ch != '/' && ch != '\\') --p_;
        } else if (ch == '?') {
          begin_query(state);
        } else if (ch == '#') {
          begin_fragment(state);
        } else if (ch != kEof) {
          state = State::kPath;
          if (ch != '/') --p_;
        }
        break;

      case State::kPath:
        if (ch == kEof || ch == '/' || (special() && ch == '\\') || ch == '?' || ch == '#') {
          const bool slash = ch == '/' || (special() && ch == '\\');
          if (is_double_dot(buffer)) {
            shorten_path();
            // Ending on a dot segment leaves a directory, so an empty segment adds the final
            // slash: "/a/b/.." becomes "/a/".
            if (!slash) url_.segments_.emplace_back();
          } else if (is_single_dot(buffer) && !slash) {
            url_.segments_.emplace_back();
          } else if (!is_single_dot(buffer)) {
            // The form with '|' is normalised, which shorten_path relies on to recognise the
            // drive.
            if (url_.scheme_ == "file" && url_.segments_.empty() && is_windows_drive_letter(buffer)) buffer[1] = ':';
            url_.segments_.push_back(buffer);
          }
          buffer.clear();
          if (ch == '?') {
            begin_query(state);
          } else if (ch == '#') {
            begin_fragment(state);
          }
        } else {
          append_encoded(buffer, static_cast<unsigned char>(ch), EncodeSet::kPath);
        }
        break;

      case State::kOpaquePath:
        if (ch == '?') {
          begin_query(state);
        } else if (ch == '#') {
          begin_fragment(state);
        } else if (ch != kEof) {
          // Only control and non-ASCII bytes are encoded; spaces and quotes stay.
          append_encoded(url_.path_text_, static_cast<unsigned char>(ch), EncodeSet::kC0Control);
        }
        break;

      case State::kQuery:
        if (ch == '#') {
          begin_fragment(state);
        } else if (ch != kEof) {
          append_encoded(url_.query_, static_cast<unsigned char>(ch),
                         special() ? EncodeSet::kSpecialQuery : EncodeSet::kQuery);
        }
        break;

      case State::kFragment:
        if (ch != kEof) append_encoded(url_.fragment_, static_cast<unsigned char>(ch), EncodeSet::kFragment);
        break;
    }
    // A state that stepped back at the end has p_ below the size and gets another turn.
    if (p_ >= static_cast<std::ptrdiff_t>(in_.size())) break;
  }
  return {};
}

}  // namespace detail

velmo::Result<Url> Url::parse(std::string_view input) { return detail::Parser::run(input, nullptr); }

// base may be null. It is only read during the call, and the result holds copies.
velmo::Result<Url> Url::parse(std::string_view input, const Url* base) { return detail::Parser::run(input, base); }

std::optional<std::string_view> Url::query() const {
  if (!has_query_) return std::nullopt;
  return std::string_view(query_);
}

std::optional<std::string_view> Url::fragment() const {
  if (!has_fragment_) return std::nullopt;
  return std::string_view(fragment_);
}

bool Url::is_special() const { return detail::is_special_scheme(scheme_); }

void Url::serialise() {
  // An opaque path was written to path_text_ by the parser and must not be rebuilt from the empty
  // segments_.
  if (!opaque_path_) {
    path_text_.clear();
    for (const auto& s : segments_) {
      path_text_ += '/';
      path_text_ += s;
    }
  }
  href_ = scheme_;
  href_ += ':';
  if (has_host_) {
    href_ += "//";
    if (!username_.empty() || !password_.empty()) {
      href_ += username_;
      // A password without a user name still needs its ':', giving ":p@"; an empty password drops
      // the colon.
      if (!password_.empty()) {
        href_ += ':';
        href_ += password_;
      }
      href_ += '@';
    }
    href_ += host_;
    if (port_) {
      href_ += ':';
      href_ += std::to_string(*port_);
    }
  } else if (!opaque_path_ && segments_.size() > 1 && segments_[0].empty()) {
    // Without a host, a path starting with "//" would be read back as an authority. Segments ""
    // and "x" therefore give foo:/.//x, while path_text_ keeps "//x".
    href_ += "/.";
  }
  href_ += path_text_;
  if (has_query_) {
    href_ += '?';
    href_ += query_;
  }
  if (has_fragment_) {
    href_ += '#';
    href_ += fragment_;
  }
}

}  // namespace velmo::url
