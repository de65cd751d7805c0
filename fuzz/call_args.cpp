// The page-call argument decoders: for any arguments a page can send (JSON text, or any
// value as MessagePack, or raw bytes), each decoder gives what its contract says or an error
// naming the key and the command, and nothing escapes as an exception. Single precision is
// checked against the C library's correctly rounded reading of the exact value.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "check.h"
#include "velmo/framework/call.h"

namespace {

using namespace velmo::framework;
using nlohmann::json;

constexpr const char* kCommand = "velmo_probe";

// The readings are tried in order, so every input gives some payload: the byte "5" is JSON, 0xC3
// is no JSON but is MessagePack for true, and empty input ends as an empty byte list. MessagePack
// also brings in values that JSON text cannot express, such as NaN.
Payload payload_of(std::string_view bytes) {
  json j = json::parse(bytes, nullptr, false);
  if (!j.is_discarded()) return j;
  j = json::from_msgpack(bytes, true, false);
  if (!j.is_discarded()) return j;
  return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

// The backquotes are part of the search, so a short key does not match by chance inside another
// word of the message.
bool names_key_and_command(const velmo::Error& e, const std::string& key) {
  return e.message.find("`" + key + "`") != std::string::npos &&
         e.message.find("`" + std::string(kCommand) + "`") != std::string::npos;
}

// The "%a" form writes the double exactly, so strtof rounds only once. The longest finite output,
// such as -0x1.fffffffffffffp+1023, has 24 characters and fits the buffer.
float nearest_float(double d) {
  char exact[64];
  std::snprintf(exact, sizeof exact, "%a", d);
  return std::strtof(exact, nullptr);
}

// Plain equality would reject two NaNs and would let -0 pass for 0.
bool same_float(float a, float b) { return (std::isnan(a) && std::isnan(b)) || (a == b && std::signbit(a) == std::signbit(b)); }

void check_key(const Call& call, Call& taking, const std::string& key) {
  const json* args = call.json();
  const json* value = nullptr;
  // Null arguments count as an object without keys. Raw bytes, lists and bare values are refused
  // by every decoder, whatever the key.
  bool refused = !args || !(args->is_null() || args->is_object());
  if (!refused && args->is_object()) {
    auto it = args->find(key);
    // A key that holds null is treated like a missing key.
    if (it != args->end() && !it->is_null()) value = &*it;
  }

  const auto text = arg_opt_text(call, key);
  const auto required = arg_text(call, key);
  const auto f64 = arg_opt_f64(call, key);
  const auto f32 = arg_opt_f32(call, key);
  const auto u64 = arg_opt_u64(call, key);
  // Taking the text out gives what reading it gives, refusals and their words included.
  const auto taken = take_arg_text(taking, key);
  FUZZ_CHECK(taken.ok() == required.ok());
  FUZZ_CHECK(taken.ok() ? *taken == *required : taken.error().message == required.error().message);
  if (refused) {
    for (const velmo::Error* e : {&text.error(), &required.error(), &f64.error(), &f32.error(), &u64.error()})
      FUZZ_CHECK(names_key_and_command(*e, key));
    return;
  }
  if (!value) {
    // Absence is a success with an empty optional for the four optional decoders; only the
    // required text turns it into an error.
    FUZZ_CHECK(text.ok() && !*text && f64.ok() && !*f64 && f32.ok() && !*f32 && u64.ok() && !*u64);
    FUZZ_CHECK(!required.ok() && names_key_and_command(required.error(), key));
    return;
  }

  FUZZ_CHECK(text.ok() == value->is_string());
  FUZZ_CHECK(required.ok() == value->is_string());
  if (value->is_string()) {
    FUZZ_CHECK(**text == value->get_ref<const std::string&>() && *required == **text);
  } else {
    FUZZ_CHECK(names_key_and_command(text.error(), key) && names_key_and_command(required.error(), key));
  }

  FUZZ_CHECK(f64.ok() == value->is_number() && f32.ok() == value->is_number());
  if (value->is_number()) {
    // The number is read by its stored type and then widened: 9007199254740993 becomes
    // 9007199254740992. The single precision check starts from this double, not from the integer.
    double want = value->is_number_unsigned()  ? static_cast<double>(value->get<std::uint64_t>())
                  : value->is_number_integer() ? static_cast<double>(value->get<std::int64_t>())
                                               : value->get<double>();
    FUZZ_CHECK(**f64 == want || (std::isnan(**f64) && std::isnan(want)));
    FUZZ_CHECK(same_float(**f32, nearest_float(want)));
  } else {
    FUZZ_CHECK(names_key_and_command(f64.error(), key) && names_key_and_command(f32.error(), key));
  }

  // The stored type decides, not the value alone: 5 is a count, while -1 and 3.0 are refused.
  const bool count = value->is_number_unsigned() || (value->is_number_integer() && value->get<std::int64_t>() >= 0);
  FUZZ_CHECK(u64.ok() == count);
  if (count)
    FUZZ_CHECK(**u64 == (value->is_number_unsigned() ? value->get<std::uint64_t>()
                                                     : static_cast<std::uint64_t>(value->get<std::int64_t>())));
  else
    FUZZ_CHECK(names_key_and_command(u64.error(), key));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  static const App app = App::without_loop(AppContext{});
  const Call call(kCommand, payload_of(velmo::fuzz::text_of(data, size)), Window(), app, Responder());
  // A second call with the same payload, so that taking texts out of it leaves the first one whole
  // for comparison.
  Call taking(kCommand, call.payload(), Window(), app, Responder());
  std::vector<std::string> keys;
  if (const json* args = call.json(); args && args->is_object())
    for (const auto& [key, value] : args->items()) keys.push_back(key);
  // Each key once: a text once taken is gone.
  if (std::find(keys.begin(), keys.end(), "absent") == keys.end()) keys.push_back("absent");
  // The list has at least "absent" in it, so payloads that are not objects still reach the refusal
  // checks.
  for (const auto& key : keys) check_key(call, taking, key);
  return 0;
}
