#pragma once
// A mutex that grants the lock in the order it was asked for (first in, first out), wrapped around the value it
// guards. Waiting for it counts as blocking for the task pool.

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

#include "runtime/deadline.h"

namespace tesmoro::runtime {

template <class T>
class FifoMutex {
 public:
  class Guard {
   public:
    Guard(Guard&& other) noexcept : owner_(other.owner_) { other.owner_ = nullptr; }
    Guard& operator=(Guard&&) = delete;
    Guard(const Guard&) = delete;
    ~Guard() {
      if (owner_) owner_->release();
    }
    T& operator*() const { return owner_->value_; }
    T* operator->() const { return &owner_->value_; }

   private:
    friend class FifoMutex;
    explicit Guard(FifoMutex* owner) : owner_(owner) {}
    FifoMutex* owner_;
  };

  template <class... A>
  explicit FifoMutex(A&&... args) : value_(std::forward<A>(args)...) {}
  FifoMutex(const FifoMutex&) = delete;
  FifoMutex& operator=(const FifoMutex&) = delete;

  // Blocks until the lock is ours; earlier askers are served first.
  [[nodiscard]] Guard lock() { return *lock_until(Deadline::never()); }

  // As lock(), giving up at the deadline (nullopt). A waiter that gives up leaves the order intact.
  [[nodiscard]] std::optional<Guard> lock_until(const Deadline& deadline) {
    std::unique_lock<std::mutex> l(m_);
    const std::uint64_t ticket = next_ticket_++;
    if (!wait_until(cv_, l, deadline, [&] { return serving_ == ticket && !held_; }) ) {
      abandoned_.push_back(ticket);
      skip_abandoned();
      cv_.notify_all();
      return std::nullopt;
    }
    held_ = true;
    return Guard(this);
  }

  // How many callers are queued for the lock now (not counting the holder).
  std::size_t waiting() {
    std::lock_guard<std::mutex> l(m_);
    return next_ticket_ - serving_ - (held_ ? 1 : 0) - abandoned_.size();
  }

 private:
  void release() {
    std::lock_guard<std::mutex> l(m_);
    held_ = false;
    ++serving_;
    skip_abandoned();
    cv_.notify_all();
  }
  // Tickets whose waiters gave up are passed over, so the next live waiter is served.
  void skip_abandoned() {
    bool moved = true;
    while (moved) {
      moved = false;
      for (auto it = abandoned_.begin(); it != abandoned_.end(); ++it) {
        if (*it == serving_ && !held_) {
          abandoned_.erase(it);
          ++serving_;
          moved = true;
          break;
        }
      }
    }
  }

  std::mutex m_;
  std::condition_variable cv_;
  std::uint64_t next_ticket_ = 0;
  std::uint64_t serving_ = 0;
  bool held_ = false;
  std::vector<std::uint64_t> abandoned_;
  T value_;
};

}  // namespace tesmoro::runtime
