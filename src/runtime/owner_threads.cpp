/*
 * Each thread raises a flag once its body returns; a later start moves flagged entries out under
 * the lock and joins them outside it, while stop_all empties the list batch by batch.
 */
#include "runtime/owner_threads.h"

namespace tesmoro::runtime {

// Joins (or, for the calling thread itself, detaches) one thread.
static void finish(std::thread& thread) {
  if (!thread.joinable()) return;
  // A thread cannot wait for its own end, as when a body calls stop_all.
  if (thread.get_id() == std::this_thread::get_id()) thread.detach();
  else thread.join();
}

void OwnerThreads::start(std::function<void()> body, std::function<void()> stop) {
  std::list<Owned> ended;
  {
    std::lock_guard<std::mutex> l(m_);
    for (auto it = threads_.begin(); it != threads_.end();) {
      // Taken before the splice, after which `it` walks `ended`.
      auto next = std::next(it);
      if (it->ended->load(std::memory_order_acquire)) ended.splice(ended.end(), threads_, it);
      it = next;
    }
  }
  for (auto& owned : ended) finish(owned.thread);

  auto flag = std::make_shared<std::atomic<bool>>(false);
  std::lock_guard<std::mutex> l(m_);
  threads_.push_back(Owned{std::thread([body = std::move(body), flag] {
                             body();
                             flag->store(true, std::memory_order_release);
                           }),
                           std::move(stop), flag});
}

void OwnerThreads::stop_all() {
  // Repeats because a body may start another thread while its batch is being joined.
  for (;;) {
    std::list<Owned> batch;
    {
      std::lock_guard<std::mutex> l(m_);
      batch.swap(threads_);
    }
    if (batch.empty()) return;
    // Every stop comes before the first join, so the threads wind down side by side.
    for (auto& owned : batch)
      if (owned.stop) owned.stop();
    for (auto& owned : batch) finish(owned.thread);
  }
}

}  // namespace tesmoro::runtime
