// The framework's JSON writer, in a header without GTK so that the responder shares it.
// Private to the library.
#pragma once

#include <string>

namespace velmo::framework::detail {

// Compact JSON text, as replies and events carry it; text that is not UTF-8 becomes U+FFFD.
template <class Json>
std::string json_text(const Json& v) {
  return v.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace velmo::framework::detail
