// A page call as the bridge hands it over: text only, so that nothing of the page's values is
// copied into this process by the engine, whose copy of an array costs what its length claims.
// Private to the library.
//
// The call text is ADDRESS LF COMMAND LF BODY, where
//   ADDRESS  the sending document's address, read by the bridge when the call was sent
//   COMMAND  the command's name as a JSON string
//   BODY     "j" ARGS [LF PATHS]: the arguments as JSON text; PATHS, a JSON array, gives for
//            each long string that crossed on its own the keys and indices of the null that
//            stands for it in ARGS ([] for ARGS itself)
//            "b" BASE64: raw bytes
// A call without long strings crosses as that text alone; one with them as an array: the text,
// then the strings, the call's own ones last. JSON text and addresses never hold a raw line feed.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "velmo/framework/call.h"
#include "velmo/result.h"

namespace velmo::framework::detail {

// Bounds on one call's arguments, whichever road they took: arrays and objects inside each
// other (the value is copied and written recursively later), values (an array's elements,
// holes included, an object's members) and bytes of text.
inline constexpr int kMaxCallDepth = 64;
inline constexpr std::size_t kMaxCallValues = 1'000'000;
inline constexpr std::size_t kMaxCallBytes = std::size_t{128} << 20;

inline constexpr const char* kMalformedCall = "malformed command call";

struct CallHead {
  std::string_view address;
  std::string command;
  std::string_view body;  // BODY, still unread
};

// ADDRESS and COMMAND, all the access check needs; nothing of the arguments is read. Views
// into text.
std::optional<CallHead> read_call_head(std::string_view text);

// The arguments of an admitted call, within the bounds. part(i) gives the i-th of the `parts`
// long strings that came with the call, or nothing when that item is not text.
using PartReader = std::function<std::optional<std::string>(std::size_t)>;
Result<Payload> read_call_args(const CallHead& head, std::size_t parts, const PartReader& part);

}  // namespace velmo::framework::detail
