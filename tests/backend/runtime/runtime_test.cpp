/*
 * Exercises a mutex that serves waiters in arrival order, a queue that ends with its last sender,
 * and a task pool that adds workers when its own are stuck. The tests first bring about a definite
 * state, such as a queued waiter or a blocked worker, and then check order, counts or completion.
 * Deadlines of ten or twenty seconds bound waits that should end quickly, so a lost wake-up shows
 * as a failure rather than a hang.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>
#include <vector>

#include "runtime/fifo_mutex.h"
#include "runtime/task_pool.h"
#include "runtime/unbounded_queue.h"

using namespace tesmoro::runtime;
using namespace std::chrono_literals;

namespace {

// A one-shot gate the test opens; waits count as blocking for the pool.
class Gate {
 public:
  // Setting the flag under the mutex means a waiter cannot miss the notification between its check
  // and its sleep. Notifying before the unlock keeps a waiter from returning and destroying the
  // gate while notify_all still uses it.
  void open() {
    std::lock_guard<std::mutex> l(m_);
    open_ = true;
    cv_.notify_all();
  }
  bool wait(Deadline d) {
    std::unique_lock<std::mutex> l(m_);
    return wait_until(cv_, l, d, [&] { return open_; });
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  bool open_ = false;
};

}  // namespace

TEST(FifoMutex, GrantsTheLockInArrivalOrderUnderContention) {
  FifoMutex<std::vector<int>> guarded;
  auto first = guarded.lock();  // held while the others queue up
  constexpr int kWaiters = 16;
  std::vector<std::thread> threads;
  for (int i = 0; i < kWaiters; ++i) {
    // The index is captured by value because the loop goes on changing it. The temporary guard
    // lives to the end of the statement, so the push happens under the lock.
    threads.emplace_back([&, i] { guarded.lock()->push_back(i); });
    // The next waiter starts only once this one holds its place in the queue.
    auto deadline = Deadline::after(10s);
    while (guarded.waiting() != static_cast<std::size_t>(i + 1)) {
      ASSERT_FALSE(deadline.expired());
      std::this_thread::yield();
    }
  }
  { auto drop = std::move(first); }
  // The block above moved the guard into a local that died at once and so released the lock;
  // without it these joins would never return.
  for (auto& t : threads) t.join();
  auto g = guarded.lock();
  ASSERT_EQ(g->size(), static_cast<std::size_t>(kWaiters));
  for (int i = 0; i < kWaiters; ++i) EXPECT_EQ((*g)[i], i);
}

TEST(FifoMutex, AWaiterThatGivesUpLeavesTheOthersServed) {
  FifoMutex<int> guarded(0);
  auto held = guarded.lock();
  // This thread already holds the lock, so the attempt can only time out. It must leave no stale
  // place in the queue, or the later release could pass the lock to a waiter that is gone.
  EXPECT_FALSE(guarded.lock_until(Deadline::after(20ms)).has_value());
  auto later = std::async(std::launch::async, [&] {
    auto g = guarded.lock();
    return ++*g;
  });
  { auto drop = std::move(held); }
  ASSERT_EQ(later.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(later.get(), 1);
}

TEST(FifoMutex, ManyThreadsIncrementWithoutLoss) {
  FifoMutex<long> counter(0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&] {
      // The guard covers the whole increment of a plain long; any lost update would leave the
      // total below 40000.
      for (int i = 0; i < 5000; ++i) ++*counter.lock();
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(*counter.lock(), 8 * 5000);
}

TEST(UnboundedQueue, KeepsOrderAndEndsWhenTheLastSenderIsDropped) {
  auto [sender, receiver] = UnboundedQueue<int>::create();
  {
    // Dropping this copy must not end the queue, since the original sender is still alive.
    auto copy = sender;
    for (int i = 0; i < 1000; ++i) ASSERT_TRUE(copy.send(i));
  }
  // Takes over the last sender, so the queue ends with this thread. Numbers 0 to 999 are already
  // queued, which fixes the order across both senders.
  std::thread producer([s = std::move(sender)]() mutable {
    for (int i = 1000; i < 2000; ++i) s.send(i);
  });
  for (int i = 0; i < 2000; ++i) {
    auto v = receiver.pop_until(Deadline::after(10s));
    ASSERT_TRUE(v.has_value());
    ASSERT_EQ(*v, i);
  }
  producer.join();
  EXPECT_FALSE(receiver.pop_until(Deadline::after(10s)).has_value());
  // An empty pop means either a timeout or the end of the queue; finished() tells the two apart.
  EXPECT_TRUE(receiver.finished());
}

TEST(UnboundedQueue, TimesOutWhileOpenAndRefusesAfterTheReceiverIsGone) {
  auto [sender, receiver] = UnboundedQueue<int>::create();
  auto start = Clock::now();
  EXPECT_FALSE(receiver.pop_until(Deadline::after(30ms)).has_value());
  EXPECT_GE(Clock::now() - start, 30ms);
  EXPECT_FALSE(receiver.finished());
  std::atomic<int> notified{0};
  receiver.set_notify([&] { ++notified; });
  sender.send(1);
  // Read without waiting, so the callback must have run before send returned.
  EXPECT_EQ(notified.load(), 1);
  { auto gone = std::move(receiver); }
  EXPECT_FALSE(sender.send(2));
  EXPECT_TRUE(sender.is_closed());
}

TEST(TaskPool, GrowsWhenEveryWorkerIsBlocked) {
  TaskPool pool(2);
  constexpr int kTasks = 12;  // far more than the workers; each waits until all have started
  std::atomic<int> started{0};
  Gate all_started, done;
  std::atomic<int> finished{0};
  for (int i = 0; i < kTasks; ++i)
    pool.spawn([&] {
      // The atomic increment gives each task a different number, so exactly one task sees 12 and
      // opens the gate.
      if (++started == kTasks) all_started.open();
      all_started.wait(Deadline::after(20s));
      if (++finished == kTasks) done.open();
    });
  ASSERT_TRUE(done.wait(Deadline::after(20s))) << "blocked workers starved the queue";
  // All 12 tasks had to be waiting at the same time, each on a worker of its own.
  EXPECT_GE(pool.worker_count(), static_cast<std::size_t>(kTasks));
}

TEST(TaskPool, GrowsPastLongTasksThatDoNotMarkThemselves) {
  TaskPool pool(1);
  std::atomic<bool> release{false};
  pool.spawn([&] {
    while (!release.load()) std::this_thread::yield();  // busy, unmarked
  });
  std::promise<void> second;
  auto ran = second.get_future();
  pool.spawn([&] { second.set_value(); });
  // EXPECT lets a failing test go on to the release below; otherwise the first task would spin on.
  EXPECT_EQ(ran.wait_for(10s), std::future_status::ready);
  release = true;
}

TEST(TaskPool, ATaskThatThrowsEndsAloneAndLaterTasksRun) {
  TaskPool pool(2);
  // An exception that leaves a thread's function ends the process, so the pool has to catch it
  // around the task.
  for (int i = 0; i < 4; ++i) pool.spawn([] { throw std::runtime_error("boom"); });
  std::promise<int> after;
  auto fut = after.get_future();
  pool.spawn([&] { after.set_value(7); });
  ASSERT_EQ(fut.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(fut.get(), 7);
}

TEST(TaskPool, ShutdownJoinsEveryWorkerOrSaysTasksStillRun) {
  TaskPool pool(2);
  std::promise<void> release;
  std::shared_future<void> gate = release.get_future().share();
  std::atomic<bool> finished{false};
  pool.spawn([gate, &finished] {
    gate.wait();
    finished = true;
  });
  EXPECT_FALSE(pool.shutdown(50ms));  // the task still runs: nothing may be freed under it
  release.set_value();
  // A shutdown that ran out of time can be repeated once the task is free to finish.
  EXPECT_TRUE(pool.shutdown(10s));
  EXPECT_TRUE(finished);
  EXPECT_EQ(pool.worker_count(), 0u);
}

TEST(TaskPool, DestructionFinishesQueuedWork) {
  std::atomic<int> ran{0};
  {
    TaskPool pool(3);
    // Far more tasks than workers, so many are likely still queued when the block ends; the
    // destructor must run them, not drop them. The counter is declared outside and outlives the
    // pool.
    for (int i = 0; i < 200; ++i) pool.spawn([&] { ++ran; });
  }
  EXPECT_EQ(ran.load(), 200);
}
