#pragma once
// An unbounded first-in-first-out queue with counted senders and one receiver. The queue closes when its last
// sender is dropped: the receiver then drains what is left and sees the end.

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "runtime/deadline.h"

namespace tesmoro::runtime {

template <class T>
class UnboundedQueue {
  struct Shared {
    std::mutex m;
    std::condition_variable cv;
    std::deque<T> items;
    std::size_t senders = 0;
    bool receiver_gone = false;
    std::function<void()> notify;  // called after each push and at close, outside the lock
  };

 public:
  class Sender {
   public:
    Sender() = default;
    Sender(const Sender& o) : s_(o.s_) { add_ref(); }
    Sender(Sender&& o) noexcept : s_(std::move(o.s_)) {}
    Sender& operator=(Sender o) noexcept {
      std::swap(s_, o.s_);
      return *this;
    }
    ~Sender() { drop(); }

    // Queues one item; false when the receiver is gone (the item is dropped).
    bool send(T item) const {
      if (!s_) return false;
      std::function<void()> notify;
      {
        std::lock_guard<std::mutex> l(s_->m);
        if (s_->receiver_gone) return false;
        s_->items.push_back(std::move(item));
        notify = s_->notify;
      }
      s_->cv.notify_one();
      if (notify) notify();
      return true;
    }
    bool is_closed() const {
      if (!s_) return true;
      std::lock_guard<std::mutex> l(s_->m);
      return s_->receiver_gone;
    }
    explicit operator bool() const { return s_ != nullptr; }
    // True when both name the same queue.
    bool same_queue(const Sender& o) const { return s_ && s_ == o.s_; }

   private:
    friend class UnboundedQueue;
    explicit Sender(std::shared_ptr<Shared> s) : s_(std::move(s)) { add_ref(); }
    void add_ref() {
      if (!s_) return;
      std::lock_guard<std::mutex> l(s_->m);
      ++s_->senders;
    }
    void drop() {
      if (!s_) return;
      std::function<void()> notify;
      bool last = false;
      {
        std::lock_guard<std::mutex> l(s_->m);
        last = --s_->senders == 0;
        if (last) notify = s_->notify;
      }
      if (last) {
        s_->cv.notify_all();
        if (notify) notify();
      }
      s_.reset();
    }
    std::shared_ptr<Shared> s_;
  };

  class Receiver {
   public:
    Receiver(Receiver&&) noexcept = default;
    Receiver& operator=(Receiver&&) noexcept = default;
    ~Receiver() {
      if (!s_) return;
      std::lock_guard<std::mutex> l(s_->m);
      s_->receiver_gone = true;
      s_->items.clear();
    }

    // Next item without waiting; nullopt when empty (open or closed).
    std::optional<T> try_pop() {
      std::lock_guard<std::mutex> l(s_->m);
      return take();
    }
    // Waits for the next item until the deadline; nullopt on time-out or when closed and drained.
    std::optional<T> pop_until(const Deadline& deadline) {
      std::unique_lock<std::mutex> l(s_->m);
      wait_until(s_->cv, l, deadline, [&] { return !s_->items.empty() || s_->senders == 0; });
      return take();
    }
    std::optional<T> pop() { return pop_until(Deadline::never()); }
    // True once every sender is gone and nothing is left.
    bool finished() const {
      std::lock_guard<std::mutex> l(s_->m);
      return s_->senders == 0 && s_->items.empty();
    }
    // A function run after every push and at close (for waking a poll loop); set before handing out senders.
    void set_notify(std::function<void()> fn) {
      std::lock_guard<std::mutex> l(s_->m);
      s_->notify = std::move(fn);
    }

   private:
    friend class UnboundedQueue;
    explicit Receiver(std::shared_ptr<Shared> s) : s_(std::move(s)) {}
    std::optional<T> take() {
      if (s_->items.empty()) return std::nullopt;
      T item = std::move(s_->items.front());
      s_->items.pop_front();
      return item;
    }
    std::shared_ptr<Shared> s_;
  };

  // A new queue: its first sender and its receiver.
  static std::pair<Sender, Receiver> create() {
    auto s = std::make_shared<Shared>();
    return {Sender(s), Receiver(s)};
  }
};

}  // namespace tesmoro::runtime
