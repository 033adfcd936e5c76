#pragma once
// The output queues both hosts keep for the page: one common queue in send order (replies, events, plain
// channel messages) and one per channel for credited output, served in turn, so a small message on one
// channel never waits behind another channel's backlog; a channel's small message at the front of its queue
// goes before the others' large ones. Not locked: the host holds its own lock.

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/host.h"

namespace tesmoro::host {

template <class Item>
class DeliveryQueues {
 public:
  // Queues `item` on channel `queue`'s own queue, or on the common one.
  void push(Item item, std::optional<std::uint32_t> queue) {
    ++size_;
    if (!queue) {
      common_.push_back(std::move(item));
      return;
    }
    std::deque<Item>& items = channels_[*queue];
    if (items.empty()) turns_.push_back(*queue);
    items.push_back(std::move(item));
  }
  // The newest item waiting on channel `id`'s queue, or null.
  Item* last_waiting(std::uint32_t id) {
    auto it = channels_.find(id);
    return it == channels_.end() || it->second.empty() ? nullptr : &it->second.back();
  }
  std::size_t size() const { return size_; }

  // Whether some channel's front item is small (see take) and `eligible(id, item)`.
  template <class Bytes, class Eligible>
  bool small_front(Bytes bytes, Eligible eligible) const {
    return std::ranges::any_of(turns_, [&](std::uint32_t id) { return goes_ahead(id, channels_.at(id).front(), bytes, eligible); });
  }

  // Moves items to `out` while their `bytes` fit in `limit` (at least one item when any waits): first the
  // front item of every channel whose front is small, then one from every queue in turn.
  template <class Bytes>
  void take(std::vector<Item>& out, std::size_t limit, Bytes bytes) {
    take(out, limit, bytes, [](std::uint32_t, const Item&) { return true; }, false);
  }
  // Only the small front items for which `eligible(id, item)` holds.
  template <class Bytes, class Eligible>
  void take_small(std::vector<Item>& out, std::size_t limit, Bytes bytes, Eligible eligible) {
    take(out, limit, bytes, eligible, true);
  }

 private:
  // A channel's front item that is taken before every channel's turn.
  template <class Bytes, class Eligible>
  static bool goes_ahead(std::uint32_t id, const Item& front, Bytes& bytes, Eligible& eligible) {
    return bytes(front) <= kSmallItemBytes && eligible(id, front);
  }
  template <class Bytes, class Eligible>
  void take(std::vector<Item>& out, std::size_t limit, Bytes bytes, Eligible eligible, bool small_only) {
    std::size_t taken = 0;
    bool full = false;
    // Takes the front item of `from` when it fits; false once the batch is full.
    auto take_from = [&](std::deque<Item>& from) {
      const std::size_t n = bytes(from.front());
      if (taken > 0 && taken + n > limit) {
        full = true;
        return false;
      }
      taken += n;
      out.push_back(std::move(from.front()));
      from.pop_front();
      --size_;
      return true;
    };
    // An echo or a prompt goes ahead: in turn it would wait for a batch of every busier channel before it.
    for (auto turn = turns_.begin(); turn != turns_.end() && !full;) {
      auto it = channels_.find(*turn);
      const bool emptied =
          goes_ahead(*turn, it->second.front(), bytes, eligible) && take_from(it->second) && it->second.empty();
      if (!emptied) {
        ++turn;
        continue;
      }
      channels_.erase(it);
      turn = turns_.erase(turn);
    }
    while (!small_only && size_ > 0 && !full) {
      if (!common_.empty() && !take_from(common_)) break;
      for (std::size_t n = turns_.size(); n > 0; --n) {
        const std::uint32_t id = turns_.front();
        auto it = channels_.find(id);
        if (!take_from(it->second)) break;
        turns_.pop_front();
        if (it->second.empty()) channels_.erase(it);
        else turns_.push_back(id);
      }
    }
  }

  // Items up to this size are small: a typed character's echo, a prompt, a screenful.
  static constexpr std::size_t kSmallItemBytes = 16 * 1024;
  std::deque<Item> common_;
  std::unordered_map<std::uint32_t, std::deque<Item>> channels_;
  std::deque<std::uint32_t> turns_;  // channels with items waiting, in the order they are served
  std::size_t size_ = 0;
};

// The wakers of producers paused over their channel's limits (Host::wake_on_progress), each called once when
// its channel next makes progress. Not locked: the host holds its own lock, and calls the wakers after
// releasing it.
class ProgressWakers {
 public:
  void arm(std::uint32_t id, std::function<void()> wake) { wakers_[id] = std::move(wake); }
  // Moves channel `id`'s waker, if one is armed, to `due`.
  void take(std::uint32_t id, std::vector<std::function<void()>>& due) {
    if (wakers_.empty()) return;
    auto it = wakers_.find(id);
    if (it == wakers_.end()) return;
    due.push_back(std::move(it->second));
    wakers_.erase(it);
  }
  void drop(std::uint32_t id) { wakers_.erase(id); }

 private:
  std::unordered_map<std::uint32_t, std::function<void()>> wakers_;
};

// Gives memory freed after a burst of output back to the system. The messages of a burst are allocated on the
// shells' threads and freed on the host's, which leaves the allocator's arenas holding a hundred megabytes
// and more after many shells streamed at once; trimming once the host has been quiet for a moment returns it to
// near its idle size without costing anything while output flows.
class BurstTrim {
 public:
  // How long the queues stay empty before the trim.
  static constexpr std::chrono::milliseconds kQuiet{200};
  void handed_on(std::size_t bytes) { since_trim_ += bytes; }
  // Bytes handed on since the last trim: unchanged over kQuiet means the host was quiet.
  std::size_t handed() const { return since_trim_; }
  bool due() const { return since_trim_ >= kTrimAfterBytes; }
  void trim() {
    restart();
    release();
  }
  // The two halves of trim, for a host that counts under a lock it does not hold while trimming.
  void restart() { since_trim_ = 0; }
  static void release() { malloc_trim(0); }

 private:
  static constexpr std::size_t kTrimAfterBytes = 4 << 20;
  std::size_t since_trim_ = 0;
};

// Joins credited delivery `next` of channel `id` into the one still waiting (`waiting`), so the page gets one
// message for both; false, and nothing changed, when the joined one would exceed `limit` bytes.
inline bool join_credited(std::string& waiting, const std::string& next, std::uint32_t id, std::size_t limit) {
  if (waiting.size() + next.size() > limit) return false;
  const std::size_t text_start = channel_delivery_head(id).size() + 1;  // after the opening quote
  waiting.resize(waiting.size() - 2);                                   // without its closing quote and brace
  waiting.append(next, text_start);
  return true;
}

}  // namespace tesmoro::host
