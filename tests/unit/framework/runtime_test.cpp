#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>

#include "velmo/framework/runtime.h"

namespace velmo::framework {
namespace {

TEST(Runtime, BlockingJobsJoinWithTheirValueOrAJoinFailure) {
  Runtime rt(2, 4);
  EXPECT_EQ(*rt.spawn_blocking([] { return 41 + 1; }).join(), 42);
  EXPECT_TRUE(rt.spawn_blocking([] {}).join());

  auto failed = rt.spawn_blocking([]() -> int { throw std::runtime_error("boom"); }).join();
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message, kJoinFailure);
  auto failed_void = rt.spawn_blocking([] { throw 1; }).join();
  EXPECT_FALSE(failed_void);
}

TEST(Runtime, TasksAwaitBlockingJobsWithoutStarvingThem) {
  // One worker, waiting on a job: the job must run on the other pool.
  Runtime rt(1, 2);
  std::promise<int> out;
  ASSERT_TRUE(rt.spawn([&] {
    auto h = rt.spawn_blocking([] { return std::string("done"); });
    auto r = h.join();
    out.set_value(r && *r == "done" ? 1 : 0);
  }));
  EXPECT_EQ(out.get_future().get(), 1);
}

TEST(Runtime, ManyTasksAndMoveOnlyClosuresRun) {
  Runtime rt(4, 8);
  std::atomic<int> n{0};
  std::promise<void> all;
  constexpr int kTasks = 200;
  for (int i = 0; i < kTasks; ++i) {
    auto token = std::make_unique<int>(i);
    ASSERT_TRUE(rt.spawn([&, t = std::move(token)] {
      if (++n == kTasks) all.set_value();
    }));
  }
  all.get_future().get();
  EXPECT_EQ(n.load(), kTasks);
  // More simultaneous blocking jobs than threads still all finish.
  std::vector<JoinHandle<int>> hs;
  for (int i = 0; i < 20; ++i) hs.push_back(rt.spawn_blocking([i] { return i; }));
  int sum = 0;
  for (auto& h : hs) sum += *h.join();
  EXPECT_EQ(sum, 190);
}

TEST(Runtime, ABlockingJobNeverQueuesBehindAnotherWhileThreadsRemain) {
  Runtime rt(1, 8);
  ASSERT_TRUE(rt.spawn_blocking([] {}).join());  // leaves one idle thread
  // Two jobs posted together, the first waiting for the second: one idle thread must not
  // count for both.
  for (int round = 0; round < 5; ++round) {
    std::promise<void> second_ran;
    auto seen = second_ran.get_future().share();
    auto first = rt.spawn_blocking([seen] { return seen.wait_for(std::chrono::seconds(2)) == std::future_status::ready; });
    auto second = rt.spawn_blocking([&second_ran] { second_ran.set_value(); });
    ASSERT_TRUE(*first.join()) << "round " << round;
    ASSERT_TRUE(second.join());
  }
}

TEST(Runtime, AJobDroppedAtShutdownJoinsAsAFailure) {
  std::optional<JoinHandle<int>> late;
  std::promise<void> started, release;
  {
    Runtime rt(1, 1);
    auto blocker = rt.spawn_blocking([&] {
      started.set_value();
      release.get_future().wait();
      return 0;
    });
    started.get_future().wait();
    late.emplace(rt.spawn_blocking([] { return 1; }));  // queued behind the blocker
    std::thread([&] { release.set_value(); }).detach();
    // The runtime stops here: the queued job may be dropped unrun or may have run.
  }
  auto r = late->join();  // never hangs
  if (r) EXPECT_EQ(*r, 1);
  else EXPECT_EQ(r.error().message, kJoinFailure);
}

}  // namespace
}  // namespace velmo::framework
