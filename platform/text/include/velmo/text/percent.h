// Percent-decoding, shared by the URL parser and the local asset scheme.
#pragma once

#include <string>
#include <string_view>

namespace velmo::text {

// Every "%" followed by two hexadecimal digits becomes the byte they name; anything else,
// a "%" without two digits among it, stays as it is. The result is bytes, not always UTF-8.
std::string percent_decode(std::string_view text);

}  // namespace velmo::text
