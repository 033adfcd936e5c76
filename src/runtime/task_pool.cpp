#include "runtime/task_pool.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <list>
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
  // Every worker's thread, joined at shutdown; an extra worker that leaves early moves its own to `finished`,
  // which the monitor joins.
  std::list<std::thread> workers;
  std::vector<std::thread> finished;

  // Caller holds m.
  void start_worker_locked() {
    ++live;
    auto self_entry = workers.emplace(workers.end());
    *self_entry = std::thread([this, self_entry] { worker_loop(self_entry); });
  }

  // Caller holds m. Adds a worker when queued work cannot be taken by anyone.
  void grow_if_starved_locked() {
    if (queue.empty() || stopping || live >= kMaxWorkers) return;
    if (idle > 0) return;
    if (blocked >= live - idle) start_worker_locked();
  }

  void worker_loop(std::list<std::thread>::iterator self_entry);
  void monitor_loop();
  // Stops taking tasks and waits up to `grace` for queued and running ones; true when every worker has been
  // joined.
  bool stop_and_join(std::chrono::steady_clock::duration grace);
  void join_finished(std::unique_lock<std::mutex>& l);
};

namespace {
thread_local TaskPool::Impl* current_pool = nullptr;
thread_local int blocking_depth = 0;  // nested scopes count once
}

void TaskPool::Impl::worker_loop(std::list<std::thread>::iterator self_entry) {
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
  // At shutdown the stopping side joins every thread; an extra worker leaving early is joined by the monitor.
  if (!stopping) {
    finished.push_back(std::move(*self_entry));
    workers.erase(self_entry);
    monitor_cv.notify_all();
  }
  done_cv.notify_all();
  current_pool = nullptr;
}

// Caller holds m through `l`; the lock is let go while joining, as a leaving worker still takes it.
void TaskPool::Impl::join_finished(std::unique_lock<std::mutex>& l) {
  if (finished.empty()) return;
  std::vector<std::thread> leaving = std::move(finished);
  finished.clear();
  l.unlock();
  for (auto& t : leaving) t.join();
  l.lock();
}

void TaskPool::Impl::monitor_loop() {
  std::unique_lock<std::mutex> l(m);
  while (!stopping) {
    join_finished(l);
    if (stopping) break;
    if (queue.empty()) {
      monitor_cv.wait(l, [&] { return stopping || !queue.empty() || !finished.empty(); });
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

bool TaskPool::Impl::stop_and_join(std::chrono::steady_clock::duration grace) {
  std::unique_lock<std::mutex> l(m);
  if (!stopping) {
    stopping = true;
    work_cv.notify_all();
    monitor_cv.notify_all();
    l.unlock();
    monitor.join();
    l.lock();
  }
  auto all_left = [&] { return live == 0; };
  if (grace == std::chrono::steady_clock::duration::max()) done_cv.wait(l, all_left);
  else if (!done_cv.wait_for(l, grace, all_left)) return false;
  std::list<std::thread> all = std::move(workers);
  workers.clear();
  std::vector<std::thread> leaving = std::move(finished);
  finished.clear();
  l.unlock();
  for (auto& t : all) t.join();
  for (auto& t : leaving) t.join();
  return true;
}

TaskPool::~TaskPool() { (void)impl_->stop_and_join(std::chrono::steady_clock::duration::max()); }

bool TaskPool::shutdown(std::chrono::milliseconds grace) { return impl_->stop_and_join(grace); }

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
  static TaskPool* pool = new TaskPool();  // never destroyed: the process's end shuts it down (run.cpp)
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
