// The shared sign-in's diagnostic lines: "[velmo-signin] " + message + "\n" on stderr.
// Only fixed texts go through here: never a token, a ticket or a store or lock error text.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace velmo::signin {

inline constexpr std::string_view SIGNIN_LOG_PREFIX = "[velmo-signin] ";

// Any thread. One write of the whole line, so lines of several threads never interleave.
inline void signin_log(std::string_view message) {
  std::string line;
  line.reserve(SIGNIN_LOG_PREFIX.size() + message.size() + 1);
  line.append(SIGNIN_LOG_PREFIX).append(message).push_back('\n');
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

}  // namespace velmo::signin
