#pragma once
// A point in time by which a wait must end. Waits take deadlines, not durations, so a chain of waits shares
// one budget.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>

namespace tesmoro::runtime {

using Clock = std::chrono::steady_clock;

class Deadline {
 public:
  // A deadline that never expires.
  static Deadline never() { return Deadline(std::nullopt); }
  static Deadline after(Clock::duration d) { return Deadline(Clock::now() + d); }
  static Deadline at(Clock::time_point t) { return Deadline(t); }

  bool is_never() const { return !when_; }
  bool expired() const { return when_ && Clock::now() >= *when_; }
  // Time left, zero once expired; Clock::duration::max() for never.
  Clock::duration remaining() const {
    if (!when_) return Clock::duration::max();
    auto now = Clock::now();
    return now >= *when_ ? Clock::duration::zero() : *when_ - now;
  }
  std::optional<Clock::time_point> when() const { return when_; }
  // The earlier of two deadlines.
  Deadline min(const Deadline& other) const {
    if (!when_) return other;
    if (!other.when_) return *this;
    return Deadline(std::min(*when_, *other.when_));
  }

 private:
  explicit Deadline(std::optional<Clock::time_point> t) : when_(t) {}
  std::optional<Clock::time_point> when_;
};

// Waits on `cv` until `pred` holds or the deadline passes; returns pred(). Marks the calling worker as blocked
// so the task pool can add a worker meanwhile.
template <class Pred>
bool wait_until(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, const Deadline& deadline,
                Pred pred);

}  // namespace tesmoro::runtime

#include "runtime/blocking.h"

namespace tesmoro::runtime {

template <class Pred>
bool wait_until(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, const Deadline& deadline,
                Pred pred) {
  if (pred()) return true;
  BlockingScope blocking;
  if (deadline.is_never()) {
    cv.wait(lock, pred);
    return true;
  }
  return cv.wait_until(lock, *deadline.when(), pred);
}

}  // namespace tesmoro::runtime
