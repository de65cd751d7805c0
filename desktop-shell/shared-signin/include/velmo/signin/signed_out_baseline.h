// The sign-out baseline: the sign-out marker value (Unix ms) this process last acted on or
// accepted. 0 at start. Read only with load(), written only with exchange(); the start-up
// hand-off sets it, the forget-here command and the sign-out watcher move and read it.
#pragma once

#include <atomic>
#include <cstdint>

namespace velmo::signin {

inline std::atomic<std::int64_t> SIGNED_OUT_BASELINE{0};
static_assert(std::atomic<std::int64_t>::is_always_lock_free);

}  // namespace velmo::signin
