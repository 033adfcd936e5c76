#include "runtime/task_pool.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "runtime/blocking.h"

namespace tesmoro::runtime {

namespace {
// A queued task that no worker picked up for this long, while none is idle, earns one more worker: it covers
// long work that does not mark itself as blocking.
constexpr auto kStarvationLimit = std::chrono::milliseconds(40);
// How often the pool looks for starved tasks while tasks are queued.
constexpr auto kMonitorTick = std::chrono::milliseconds(10);
// Extra workers above the base count leave after this long without work.
constexpr auto kExtraIdleLimit = std::chrono::seconds(10);
// A bound against runaway growth when every task blocks.
constexpr std::size_t kMaxWorkers = 1024;

struct Queued {
  std::move_only_function<void()> fn;
  std::chrono::steady_clock::time_point since;
};
}  // namespace

struct TaskPool::Impl : std::enable_shared_from_this<TaskPool::Impl> {
  std::mutex m;
  std::condition_variable work_cv;
  std::condition_variable monitor_cv;
  std::condition_variable done_cv;
  std::deque<Queued> queue;
  std::size_t base = 0;
  std::size_t live = 0;     // workers started and not yet left
  std::size_t idle = 0;     // workers waiting for a task
  std::size_t blocked = 0;  // workers inside a BlockingScope
  bool stopping = false;
  std::thread monitor;

  // Caller holds m.
  void start_worker_locked() {
    ++live;
    // Detached: the worker holds the pool's state alive itself, and the destructor waits on `live`.
    std::thread([self = shared_from_this()] { self->worker_loop(); }).detach();
  }

  // Caller holds m. Adds a worker when queued work cannot be taken by anyone.
  void grow_if_starved_locked() {
    if (queue.empty() || stopping || live >= kMaxWorkers) return;
    if (idle > 0) return;
    if (blocked >= live - idle) start_worker_locked();
  }

  void worker_loop();
  void monitor_loop();
};

namespace {
thread_local TaskPool::Impl* current_pool = nullptr;
thread_local int blocking_depth = 0;  // nested scopes count once
}

void TaskPool::Impl::worker_loop() {
  current_pool = this;
  std::unique_lock<std::mutex> l(m);
  for (;;) {
    ++idle;
    bool timed_out = false;
    while (queue.empty() && !stopping) {
      if (live > base) {
        if (work_cv.wait_for(l, kExtraIdleLimit) == std::cv_status::timeout && queue.empty()) {
          timed_out = true;
          break;
        }
      } else {
        work_cv.wait(l);
      }
    }
    --idle;
    if (queue.empty() && (stopping || timed_out)) break;
    Queued task = std::move(queue.front());
    queue.pop_front();
    l.unlock();
    try {
      task.fn();
    } catch (...) {
      // A task that ends abnormally ends alone; its owners (reply handles) answer from their destructors.
    }
    task.fn = nullptr;
    l.lock();
  }
  --live;
  done_cv.notify_all();
  current_pool = nullptr;
}

void TaskPool::Impl::monitor_loop() {
  std::unique_lock<std::mutex> l(m);
  while (!stopping) {
    if (queue.empty()) {
      monitor_cv.wait(l, [&] { return stopping || !queue.empty(); });
      continue;
    }
    monitor_cv.wait_for(l, kMonitorTick);
    if (stopping || queue.empty() || idle > 0 || live >= kMaxWorkers) continue;
    if (std::chrono::steady_clock::now() - queue.front().since >= kStarvationLimit) start_worker_locked();
  }
}

TaskPool::TaskPool(std::size_t base_workers) : impl_(std::make_shared<Impl>()) {
  std::size_t n = base_workers ? base_workers : std::max(1u, std::thread::hardware_concurrency());
  std::lock_guard<std::mutex> l(impl_->m);
  impl_->base = n;
  for (std::size_t i = 0; i < n; ++i) impl_->start_worker_locked();
  impl_->monitor = std::thread([impl = impl_] { impl->monitor_loop(); });
}

TaskPool::~TaskPool() {
  {
    std::unique_lock<std::mutex> l(impl_->m);
    impl_->stopping = true;
    impl_->work_cv.notify_all();
    impl_->monitor_cv.notify_all();
  }
  impl_->monitor.join();
  std::unique_lock<std::mutex> l(impl_->m);
  impl_->done_cv.wait(l, [&] { return impl_->live == 0; });
}

void TaskPool::spawn(std::move_only_function<void()> task) {
  std::lock_guard<std::mutex> l(impl_->m);
  impl_->queue.push_back({std::move(task), std::chrono::steady_clock::now()});
  impl_->grow_if_starved_locked();
  impl_->work_cv.notify_one();
  impl_->monitor_cv.notify_one();
}

std::size_t TaskPool::worker_count() const {
  std::lock_guard<std::mutex> l(impl_->m);
  return impl_->live;
}

std::size_t TaskPool::base_worker_count() const { return impl_->base; }

TaskPool& TaskPool::shared() {
  static TaskPool* pool = new TaskPool();  // never destroyed: tasks still running at exit end with the process
  return *pool;
}

BlockingScope::BlockingScope() : counted_(current_pool != nullptr && blocking_depth++ == 0) {
  if (current_pool == nullptr) return;
  if (!counted_) return;
  std::lock_guard<std::mutex> l(current_pool->m);
  ++current_pool->blocked;
  current_pool->grow_if_starved_locked();
}

BlockingScope::~BlockingScope() {
  if (current_pool == nullptr) return;
  --blocking_depth;
  if (!counted_) return;
  std::lock_guard<std::mutex> l(current_pool->m);
  --current_pool->blocked;
}

}  // namespace tesmoro::runtime
