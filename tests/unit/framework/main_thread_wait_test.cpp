#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

#include "velmo/framework/app.h"

namespace velmo::framework {
namespace {

// What the door into the loop does with the closure it is given.
enum class Door { Runs, DropsUnrun, Refuses };

// A door whose loop is another thread: it runs the closure there, swallowing what it throws
// as the loop does, or destroys it there unrun as a loop that ends does, or refuses it.
auto door(Door kind) {
  return [kind](auto closure) -> Result<void> {
    if (kind == Door::Refuses) return make_error(kLoopGone);
    std::thread([kind, c = std::move(closure)]() mutable {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      if (kind != Door::Runs) return;
      try {
        c();
      } catch (...) {
      }
    }).detach();
    return {};
  };
}

// The waiter's answer, or nothing when it is still waiting after a generous while.
template <class R>
std::optional<Result<R>> answer_within(std::function<Result<R>()> wait) {
  std::packaged_task<Result<R>()> task(std::move(wait));
  auto answer = task.get_future();
  std::thread(std::move(task)).detach();
  if (answer.wait_for(std::chrono::seconds(10)) != std::future_status::ready) return std::nullopt;
  return answer.get();
}

TEST(MainThreadWait, EveryWaiterIsAnswered) {
  const std::string failed = kTaskFailed;
  struct Row {
    const char* what;
    Door door;
    std::function<int()> fn;
    std::optional<int> value;  // else the error text below
    std::string error;
  };
  const Row rows[] = {
      {"answers with the value", Door::Runs, [] { return 42; }, 42, ""},
      {"a closure that throws an exception", Door::Runs, []() -> int { throw std::runtime_error("boom"); },
       std::nullopt, failed + ": boom"},
      {"a closure that throws something else", Door::Runs, []() -> int { throw 7; }, std::nullopt, failed},
      {"a closure dropped unrun", Door::DropsUnrun, [] { return 42; }, std::nullopt, kLoopGone},
      {"a closure the door refuses", Door::Refuses, [] { return 42; }, std::nullopt, kLoopGone},
  };
  for (const auto& r : rows) {
    auto got = answer_within<int>([&r] { return detail::post_and_wait(door(r.door), r.fn); });
    if (!got) {
      ADD_FAILURE() << r.what << ": the waiter was never answered";
    } else if (r.value) {
      EXPECT_TRUE(got->ok() && **got == *r.value) << r.what;
    } else {
      EXPECT_TRUE(!got->ok() && got->error().message == r.error) << r.what;
    }
  }

  // A closure without a value, and a move-only one, are answered the same way.
  auto thrown = answer_within<void>([] { return detail::post_and_wait(door(Door::Runs), [] { throw 1; }); });
  ASSERT_TRUE(thrown.has_value());
  ASSERT_FALSE(thrown->ok());
  EXPECT_EQ(thrown->error().message, failed);
  auto dropped = answer_within<void>([] {
    return detail::post_and_wait(door(Door::DropsUnrun), [held = std::make_unique<int>(1)] {});
  });
  ASSERT_TRUE(dropped.has_value());
  ASSERT_FALSE(dropped->ok());
  EXPECT_EQ(dropped->error().message, kLoopGone);
}

}  // namespace
}  // namespace velmo::framework
