#pragma once
// The asynchronous runtime's worker pool: one worker per processor, plus extra workers while all of them are
// blocked (inside a BlockingScope) or stuck on a long task, so that a slow command never holds up the others.
// Nobody awaits a task, and a task that throws ends alone; the pool's own threads are all joined at its end.

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>

namespace tesmoro::runtime {

class TaskPool {
 public:
  // base_workers 0 means one per available processor.
  explicit TaskPool(std::size_t base_workers = 0);
  // Stops taking tasks, lets queued and running tasks finish, joins every worker.
  ~TaskPool();
  TaskPool(const TaskPool&) = delete;
  TaskPool& operator=(const TaskPool&) = delete;

  // Stops taking tasks and waits up to `grace` for the queued and running ones to end; true when they did and
  // every worker is joined, false when some still run (the pool then must not be destroyed).
  [[nodiscard]] bool shutdown(std::chrono::milliseconds grace);

  // Queues a task; it runs on some worker, in no particular order relative to other tasks.
  void spawn(std::move_only_function<void()> task);

  std::size_t worker_count() const;
  std::size_t base_worker_count() const;

  // The process-wide pool, created on first use and never destroyed.
  static TaskPool& shared();

  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace tesmoro::runtime
