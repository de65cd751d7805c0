// The async runtime: a pool of worker threads for tasks and a separate, growing pool for
// blocking jobs. No GTK here. A task may wait on a blocking job's handle: the two pools are
// apart, so a waiting task never starves the job it waits for.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "velmo/result.h"

namespace velmo::framework {

// The text of a join failure: the job ended without a value (an exception escaped it, or it
// was dropped when the runtime stopped).
inline constexpr const char* kJoinFailure = "blocking job ended without a value";

namespace detail {

// A fixed or growing set of threads draining one queue. Closures run once each; anything
// they throw is swallowed so no exception leaves a worker.
class ThreadPool {
 public:
  // max_threads threads at most; when grow is false they all start at once, otherwise a
  // thread starts when queued jobs outnumber idle threads, and idle ones end after a while.
  ThreadPool(std::size_t max_threads, bool grow);
  ~ThreadPool();  // stops
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  // False once the pool is stopping; the closure is then destroyed unrun.
  bool post(std::function<void()> job);
  // Drops queued jobs and waits for running ones; the pool refuses jobs from then on. Not
  // from one of its own threads.
  void stop();

 private:
  void worker();

  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> queue_;
  std::vector<std::thread> threads_;
  std::size_t max_threads_;
  std::size_t idle_ = 0;
  std::size_t live_ = 0;
  bool grow_;
  bool stopping_ = false;
};

template <class T>
struct JoinState {
  std::mutex mu;
  std::condition_variable cv;
  bool done = false;
  std::optional<std::conditional_t<std::is_void_v<T>, char, T>> value;
};

}  // namespace detail

// The handle of one blocking job. join() waits for it and gives its value, or the join
// failure when it ended without one. Join once; a dropped handle lets the job run on.
template <class T>
class JoinHandle {
 public:
  explicit JoinHandle(std::shared_ptr<detail::JoinState<T>> s) : s_(std::move(s)) {}

  Result<T> join() {
    std::unique_lock lk(s_->mu);
    s_->cv.wait(lk, [&] { return s_->done; });
    if (!s_->value) return make_error(kJoinFailure);
    if constexpr (std::is_void_v<T>) {
      return Result<void>::success();
    } else {
      return std::move(*s_->value);
    }
  }

 private:
  std::shared_ptr<detail::JoinState<T>> s_;
};

class Runtime {
 public:
  // workers 0: one per hardware thread (at least 2). Blocking threads start on demand.
  explicit Runtime(std::size_t workers = 0, std::size_t max_blocking = 64);
  // Stops the tasks, then the blocking pool: queued work is dropped, running work is waited
  // for, and a running task can still start blocking jobs and join them.
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // Runs the task (any callable, move-only ones too) on a worker thread. Thread: any.
  // False when the runtime is stopping; the task is then destroyed unrun.
  template <class F>
  bool spawn(F task) {
    if constexpr (std::is_copy_constructible_v<F>) {
      return spawn_fn(std::function<void()>(std::move(task)));
    } else {
      auto held = std::make_shared<F>(std::move(task));
      return spawn_fn([held] { (*held)(); });
    }
  }

  // Runs the job on the blocking pool. Thread: any.
  template <class F>
  auto spawn_blocking(F job) -> JoinHandle<std::invoke_result_t<F&>> {
    using T = std::invoke_result_t<F&>;
    auto state = std::make_shared<detail::JoinState<T>>();
    // Finishes the state when the closure dies, run or not, so join never hangs.
    struct Finisher {
      std::shared_ptr<detail::JoinState<T>> s;
      ~Finisher() {
        if (!s) return;
        { std::lock_guard lk(s->mu); s->done = true; }
        s->cv.notify_all();
      }
    };
    auto fin = std::make_shared<Finisher>();  // built in place: a copy's death would finish early
    fin->s = state;
    auto body = std::make_shared<F>(std::move(job));
    blocking_.post([fin, body]() {
      try {
        if constexpr (std::is_void_v<T>) {
          (*body)();
          std::lock_guard lk(fin->s->mu);
          fin->s->value.emplace('\0');
        } else {
          auto v = (*body)();
          std::lock_guard lk(fin->s->mu);
          fin->s->value.emplace(std::move(v));
        }
      } catch (...) {
        // The join reports the failure.
      }
    });
    return JoinHandle<T>(state);
  }

 private:
  bool spawn_fn(std::function<void()> task);
  detail::ThreadPool workers_;
  detail::ThreadPool blocking_;
};

// The process's shared runtime, made on first use and never destroyed, so that the
// process can end while a job still blocks.
Runtime& runtime();

// Shorthands on the shared runtime.
template <class F>
bool spawn(F task) { return runtime().spawn(std::move(task)); }
template <class F>
auto spawn_blocking(F job) { return runtime().spawn_blocking(std::move(job)); }

}  // namespace velmo::framework
