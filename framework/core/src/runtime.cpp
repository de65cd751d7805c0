#include "velmo/framework/runtime.h"

#include <chrono>

namespace velmo::framework {
namespace detail {

ThreadPool::ThreadPool(std::size_t max_threads, bool grow) : max_threads_(max_threads ? max_threads : 1), grow_(grow) {
  if (!grow_) {
    std::lock_guard lk(mu_);
    for (std::size_t i = 0; i < max_threads_; ++i) {
      ++live_;
      threads_.emplace_back([this] { worker(); });
    }
  }
}

ThreadPool::~ThreadPool() { stop(); }

void ThreadPool::stop() {
  std::deque<std::function<void()>> dropped;
  std::vector<std::thread> threads;
  {
    std::lock_guard lk(mu_);
    stopping_ = true;
    dropped.swap(queue_);
    threads.swap(threads_);
  }
  cv_.notify_all();
  dropped.clear();  // outside the lock: their destructors may post elsewhere
  for (auto& t : threads) t.join();
  // Threads that ended on their own were joined when they retired; wait for any that
  // are still unwinding.
  std::unique_lock lk(mu_);
  cv_.wait(lk, [&] { return live_ == 0; });
}

bool ThreadPool::post(std::function<void()> job) {
  {
    std::lock_guard lk(mu_);
    if (stopping_) return false;
    queue_.push_back(std::move(job));
    // An idle thread that was woken counts as idle until it runs: compare with the queue, or
    // two jobs posted together would share one idle thread and the second would wait.
    if (grow_ && queue_.size() > idle_ && live_ < max_threads_) {
      ++live_;
      threads_.emplace_back([this] { worker(); });
    }
  }
  cv_.notify_one();
  return true;
}

void ThreadPool::worker() {
  using namespace std::chrono_literals;
  std::unique_lock lk(mu_);
  for (;;) {
    ++idle_;
    bool woke = true;
    if (grow_) {
      woke = cv_.wait_for(lk, 10s, [&] { return stopping_ || !queue_.empty(); });
    } else {
      cv_.wait(lk, [&] { return stopping_ || !queue_.empty(); });
    }
    --idle_;
    if (stopping_ || (!woke && queue_.empty())) break;
    auto job = std::move(queue_.front());
    queue_.pop_front();
    lk.unlock();
    try {
      job();
    } catch (...) {
      // No exception leaves a worker; blocking jobs report theirs through the join.
    }
    job = nullptr;
    lk.lock();
  }
  // A retiring growing thread cannot join itself: detach it and count it out.
  if (!stopping_) {
    const auto me = std::this_thread::get_id();
    for (auto it = threads_.begin(); it != threads_.end(); ++it) {
      if (it->get_id() == me) {
        it->detach();
        threads_.erase(it);
        break;
      }
    }
  }
  --live_;
  cv_.notify_all();
}

}  // namespace detail

namespace {
std::size_t default_workers(std::size_t n) {
  if (n) return n;
  const auto hw = std::thread::hardware_concurrency();
  return hw < 2 ? 2 : hw;
}
}  // namespace

Runtime::Runtime(std::size_t workers, std::size_t max_blocking)
    : workers_(default_workers(workers), false), blocking_(max_blocking, true) {}

Runtime::~Runtime() {
  // Both pools stay alive until both have stopped, so late posts from running work are
  // refused rather than reaching a pool already gone.
  workers_.stop();
  blocking_.stop();
}

bool Runtime::spawn_fn(std::function<void()> task) { return workers_.post(std::move(task)); }

Runtime& runtime() {
  static Runtime* shared = new Runtime();
  return *shared;
}

}  // namespace velmo::framework
