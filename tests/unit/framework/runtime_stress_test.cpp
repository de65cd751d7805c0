// Many threads at once against small runtimes: tasks that join blocking jobs, jobs and tasks
// that throw, and runtimes that stop with both queues full. Bounded by time.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "velmo/framework/runtime.h"

namespace velmo::framework {
namespace {

using namespace std::chrono_literals;

// A join that never answers would hang the whole run: end the process with a message instead.
class Watchdog {
 public:
  explicit Watchdog(std::chrono::seconds limit)
      : thread_([this, limit] {
          std::unique_lock lk(mu_);
          if (!cv_.wait_for(lk, limit, [&] { return done_; })) {
            std::fprintf(stderr, "runtime stress: no answer within %lld s\n", static_cast<long long>(limit.count()));
            std::abort();
          }
        }) {}
  ~Watchdog() {
    {
      std::lock_guard lk(mu_);
      done_ = true;
    }
    cv_.notify_all();
    thread_.join();
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool done_ = false;
  std::thread thread_;
};

struct Figures {
  std::atomic<long> tasks{0}, tasks_refused{0}, jobs{0}, jobs_thrown{0}, joins{0}, joins_failed_at_stop{0};
  std::atomic<long> shutdowns{0}, wrong{0};
  std::atomic<long> closures_made{0}, closures_gone{0};
};

// Rides in every closure handed to the runtime, so a closure that is lost (neither run nor
// destroyed) or destroyed twice shows in the counts. Move-only, as callers' closures may be.
class Token {
 public:
  explicit Token(Figures& f) : f_(&f) { ++f_->closures_made; }
  Token(Token&& o) noexcept : f_(std::exchange(o.f_, nullptr)) {}
  Token& operator=(Token&&) = delete;
  ~Token() {
    if (f_) ++f_->closures_gone;
  }

 private:
  Figures* f_;
};

// One blocking job of kind n % 4 (a value, a thrown exception, a thrown non-exception, a
// void job that yields), joined at once. A stopping runtime may drop it: then, and only
// then, may a job that returns give the join failure.
void join_one(Runtime& rt, Figures& f, long n, bool stopping) {
  auto failed = [&](const auto& r) {
    ++f.joins;
    if (r) return false;
    if (r.error().message != kJoinFailure) ++f.wrong;
    return true;
  };
  switch (n % 4) {
    case 0: {
      auto r = rt.spawn_blocking([&f, n, t = Token(f)] {
                   ++f.jobs;
                   return n;
                 }).join();
      if (failed(r)) {
        stopping ? ++f.joins_failed_at_stop : ++f.wrong;
      } else if (*r != n) {
        ++f.wrong;
      }
      break;
    }
    case 1:
    case 2: {
      auto r = rt.spawn_blocking([&f, n, t = Token(f)]() -> long {
                   ++f.jobs;
                   ++f.jobs_thrown;
                   if (n % 4 == 1) throw std::runtime_error("job failed");
                   throw n;
                 }).join();
      if (!failed(r)) ++f.wrong;
      break;
    }
    default: {
      auto r = rt.spawn_blocking([&f, t = Token(f)] {
                   ++f.jobs;
                   std::this_thread::yield();
                 }).join();
      if (failed(r) && !stopping) ++f.wrong;
    }
  }
}

// A task that joins two jobs and, one time in five, throws after them.
auto make_task(Runtime& rt, Figures& f, long n, bool stopping, std::atomic<long>* done) {
  return [&rt, &f, n, stopping, done, t = Token(f)] {
    ++f.tasks;
    join_one(rt, f, n, stopping);
    join_one(rt, f, n + 1, stopping);
    if (done) ++*done;
    if (n % 5 == 0) throw std::runtime_error("task failed");
  };
}

TEST(RuntimeStress, EveryJoinAnswersThroughThrowsAndShutdownsWithWorkQueued) {
  constexpr int kPosters = 4;
  constexpr long kTasksPerPoster = 40;
  constexpr int kBurst = 60;
  // Two seconds, and at least this many stops however loaded the machine is.
  const auto budget = 2s;
  constexpr long kMinShutdowns = 20;
  Figures f;
  Watchdog watchdog(120s);

  const auto start = std::chrono::steady_clock::now();
  std::atomic<long> next{0};
  do {
    std::vector<JoinHandle<long>> left;
    {
      Runtime rt(3, 6);
      // Steady: several threads post tasks and jobs of their own at once; nothing is dropped.
      std::atomic<long> done{0};
      std::vector<std::thread> posters;
      for (int p = 0; p < kPosters; ++p) {
        posters.emplace_back([&] {
          for (long k = 0; k < kTasksPerPoster; ++k) {
            const long n = next.fetch_add(2);
            if (!rt.spawn(make_task(rt, f, n, false, &done))) ++f.wrong;
            join_one(rt, f, n + 1, false);
          }
        });
      }
      for (auto& t : posters) t.join();
      while (done.load() < kPosters * kTasksPerPoster) std::this_thread::sleep_for(100us);

      // Stopping with both queues full: tasks still running when it stops start jobs and
      // tasks of their own, which the stopping runtime may refuse.
      for (int b = 0; b < kBurst; ++b) {
        const long n = next.fetch_add(2);
        (void)rt.spawn([&rt, &f, n, t = Token(f)] {
          ++f.tasks;
          std::this_thread::sleep_for(50us);
          join_one(rt, f, n, true);
          if (!rt.spawn(make_task(rt, f, n + 1, true, nullptr))) ++f.tasks_refused;
        });
        left.push_back(rt.spawn_blocking([&f, n, t = Token(f)] {
          ++f.jobs;
          std::this_thread::sleep_for(20us);
          return n;
        }));
      }
    }
    ++f.shutdowns;
    for (auto& h : left) {
      auto r = h.join();
      ++f.joins;
      if (!r) {
        if (r.error().message != kJoinFailure) ++f.wrong;
        ++f.joins_failed_at_stop;
      }
    }
    left.clear();
    ASSERT_EQ(f.wrong.load(), 0) << "after shutdown " << f.shutdowns.load();
    ASSERT_EQ(f.closures_made.load(), f.closures_gone.load()) << "after shutdown " << f.shutdowns.load();
  } while (std::chrono::steady_clock::now() - start < budget || f.shutdowns.load() < kMinShutdowns);

  std::printf("runtime stress: %ld shutdowns, %ld tasks run (%ld refused while stopping), %ld jobs run "
              "(%ld threw), %ld joins answered (%ld with the join failure at a stop)\n",
              f.shutdowns.load(), f.tasks.load(), f.tasks_refused.load(), f.jobs.load(), f.jobs_thrown.load(),
              f.joins.load(), f.joins_failed_at_stop.load());
}

}  // namespace
}  // namespace velmo::framework
