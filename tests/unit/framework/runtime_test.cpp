#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <stdexcept>
#include <thread>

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

TEST(Runtime, StoppingDropsQueuedTasksWhileARunningTaskStillGetsItsJobs) {
  auto rt = std::make_unique<Runtime>(1, 2);
  Runtime* r = rt.get();
  std::promise<void> job_started, task_started, task_done, queued_ran;
  auto task_done_f = task_done.get_future().share();
  auto queued_ran_f = queued_ran.get_future().share();
  // Holds the blocking pool busy until the running task is over, then tells whether the
  // queued task ran meanwhile.
  auto holder = r->spawn_blocking([&, task_done_f, queued_ran_f] {
    job_started.set_value();
    task_done_f.wait();
    return queued_ran_f.wait_for(std::chrono::milliseconds(500)) == std::future_status::ready;
  });
  job_started.get_future().wait();
  std::optional<Result<int>> late_job;
  ASSERT_TRUE(r->spawn([&] {
    task_started.set_value();
    // Probes both pools until the stop refuses one of them, then asks for one more job.
    for (;;) {
      if (!r->spawn([] {})) break;
      if (!r->spawn_blocking([] {}).join()) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    late_job = r->spawn_blocking([] { return 7; }).join();
    task_done.set_value();
  }));
  task_started.get_future().wait();
  ASSERT_TRUE(r->spawn([&] { queued_ran.set_value(); }));  // queued behind the running task

  std::thread([&] { rt.reset(); }).join();
  EXPECT_FALSE(*holder.join()) << "a task queued when the runtime stopped still ran";
  ASSERT_TRUE(late_job.has_value());
  ASSERT_TRUE(*late_job) << late_job->error().message;
  EXPECT_EQ(**late_job, 7);
}

}  // namespace
}  // namespace velmo::framework
