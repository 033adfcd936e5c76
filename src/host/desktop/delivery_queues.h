#pragma once
// The output queues both hosts keep for the page: one common queue in send order (replies, events, plain
// channel messages) and one per channel for credited output, served in turn, so a small message on one
// channel never waits behind another channel's backlog. Not locked: the host holds its own lock.

#include <cstddef>
#include <cstdint>
#include <deque>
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

  // Moves items to `out`, one from every queue in turn, until their `bytes` reach `limit` (at least one item
  // when any waits).
  template <class Bytes>
  void take(std::vector<Item>& out, std::size_t limit, Bytes bytes) {
    std::size_t taken = 0;
    auto take_from = [&](std::deque<Item>& from) {
      taken += bytes(from.front());
      out.push_back(std::move(from.front()));
      from.pop_front();
      --size_;
    };
    while (size_ > 0 && taken < limit) {
      if (!common_.empty()) take_from(common_);
      for (std::size_t n = turns_.size(); n > 0 && taken < limit; --n) {
        const std::uint32_t id = turns_.front();
        turns_.pop_front();
        auto it = channels_.find(id);
        take_from(it->second);
        if (it->second.empty()) channels_.erase(it);
        else turns_.push_back(id);
      }
    }
  }

 private:
  std::deque<Item> common_;
  std::unordered_map<std::uint32_t, std::deque<Item>> channels_;
  std::deque<std::uint32_t> turns_;  // channels with items waiting, in the order they are served
  std::size_t size_ = 0;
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
