#include "host/desktop/page_delivery.h"

#include <glib.h>

#include <vector>

#include "app/host.h"
#include "bridge/json.h"

namespace tesmoro::host {

// One script stays small enough for the page to parse without a visible pause, and an echo queued behind a
// batch waits for little more than that batch.
static constexpr std::size_t kMaxBatchBytes = 1024 * 1024;
// A waiting credited message takes in the channel's next ones up to this size. A batch then holds several
// messages of a flooding channel, and each is acknowledged as soon as the terminal has parsed it, so the shell
// refills the page while the rest of the batch is still being parsed.
static constexpr std::size_t kJoinedMessageBytes = 256 * 1024;

static void reduce(std::unordered_map<std::uint32_t, std::size_t>& counts, std::uint32_t id, std::size_t by) {
  auto it = counts.find(id);
  if (it == counts.end()) return;
  it->second -= std::min(it->second, by);
  if (it->second == 0) counts.erase(it);
}

void PageDelivery::push_channel(std::uint32_t id, std::string json_message) {
  push({channel_delivery_head(id) + json_message + "}", id, {}});
}

static std::string event_json(const std::string& name, const std::string& json_payload) {
  return "{\"t\":\"ev\",\"name\":" + bridge::write_json(bridge::Json(name)) + ",\"payload\":" + json_payload + "}";
}

void PageDelivery::push_event(std::string name, std::string json_payload) {
  push({event_json(name, json_payload), std::nullopt, {}});
}

void PageDelivery::push_credited(std::uint32_t id, std::string delivery, std::size_t units) {
  std::lock_guard<std::mutex> lock(mutex_);
  unacknowledged_[id] += units;
  Item* last = queues_.last_waiting(id);
  const std::size_t before = last ? last->json.size() : 0;
  if (last && last->credited && join_credited(last->json, delivery, id, kJoinedMessageBytes)) {
    backlog_[id] += last->json.size() - before;
    return;
  }
  queue_locked({std::move(delivery), id, {}, true}, id);
}

void PageDelivery::push_event_after(std::uint32_t id, std::string name, std::string json_payload) {
  std::lock_guard<std::mutex> lock(mutex_);
  // With nothing of the channel waiting, the common order already puts the event after its output.
  const bool waiting = queues_.last_waiting(id) != nullptr;
  queue_locked({event_json(name, json_payload), std::nullopt, {}}, waiting ? std::optional(id) : std::nullopt);
}

void PageDelivery::push_action(std::move_only_function<void()> action) { push({{}, std::nullopt, std::move(action)}); }

void PageDelivery::push(Item item, std::optional<std::uint32_t> credited_queue) {
  std::lock_guard<std::mutex> lock(mutex_);
  queue_locked(std::move(item), credited_queue);
}

void PageDelivery::queue_locked(Item item, std::optional<std::uint32_t> credited_queue) {
  if (item.channel) backlog_[*item.channel] += item.json.size();
  queues_.push(std::move(item), credited_queue);
  if (in_flight_ == 0) schedule_locked();
  else if (credited_queue) schedule_express_locked();
}

std::size_t PageDelivery::backlog(std::uint32_t id) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = backlog_.find(id);
  return it == backlog_.end() ? 0 : it->second;
}

std::size_t PageDelivery::unacknowledged(std::uint32_t id) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = unacknowledged_.find(id);
  return it == unacknowledged_.end() ? 0 : it->second;
}

void PageDelivery::acknowledge(std::uint32_t id, std::size_t units) {
  std::vector<std::function<void()>> due;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = unacknowledged_.find(id);
    if (it == unacknowledged_.end()) return;
    it->second -= std::min(it->second, units);
    wakers_.take(id, due);
  }
  for (auto& wake : due) wake();
}

void PageDelivery::release(std::uint32_t id) {
  std::lock_guard<std::mutex> lock(mutex_);
  unacknowledged_.erase(id);
  wakers_.drop(id);
}

void PageDelivery::wake_on_progress(std::uint32_t id, std::function<void()> wake) {
  std::lock_guard<std::mutex> lock(mutex_);
  wakers_.arm(id, std::move(wake));
}

// Runs `Step` of `delivery` once from the main loop.
template <void (PageDelivery::*Step)()>
static void when_idle(PageDelivery* delivery) {
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer self) -> gboolean {
        (static_cast<PageDelivery*>(self)->*Step)();
        return G_SOURCE_REMOVE;
      },
      delivery, nullptr);
}

void PageDelivery::schedule_locked() {
  if (scheduled_) return;
  scheduled_ = true;
  when_idle<&PageDelivery::flush>(this);
}

// A small credited message waiting while a batch is with the page goes in a batch of its own at once: the page
// evaluates batches in the order they were handed over, so the channel's order holds, and the echo is not held
// back for the round trip of a large batch and the scheduling of the next one.
// Only a channel with nothing else waiting or with the page qualifies: a flooding shell's small pieces join its
// next message instead.
bool PageDelivery::express_eligible_locked(std::uint32_t id, const Item& item) const {
  auto it = backlog_.find(id);
  return item.channel && it != backlog_.end() && it->second == item.json.size();
}

void PageDelivery::schedule_express_locked() {
  if (express_scheduled_ || express_in_flight_ || scheduled_) return;
  if (!queues_.small_front(item_bytes, [this](std::uint32_t id, const Item& item) { return express_eligible_locked(id, item); }))
    return;
  express_scheduled_ = true;
  when_idle<&PageDelivery::flush_express>(this);
}

void PageDelivery::flush() {
  std::vector<Item> taken;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    scheduled_ = false;
    queues_.take(taken, kMaxBatchBytes, item_bytes);
    if (taken.empty()) return;
  }
  hand_over(taken, false);
  std::lock_guard<std::mutex> lock(mutex_);
  if (in_flight_ == 0 && queues_.size() > 0) schedule_locked();
}

void PageDelivery::flush_express() {
  std::vector<Item> taken;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    express_scheduled_ = false;
    // With nothing with the page any more, the next common batch takes them first anyway.
    if (in_flight_ == 0) return;
    queues_.take_small(taken, kMaxBatchBytes, item_bytes,
                       [this](std::uint32_t id, const Item& item) { return express_eligible_locked(id, item); });
    if (taken.empty()) return;
  }
  hand_over(taken, true);
}

void PageDelivery::hand_over(std::vector<Item>& taken, bool express) {
  std::string batch;
  std::unordered_map<std::uint32_t, std::size_t> channels;
  auto send_batch = [&] {
    if (batch.empty()) return;
    batch.push_back(']');
    batch += suffix_;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (express) express_in_flight_ = true;
      else ++in_flight_;
    }
    sink_(std::move(batch), [this, c = std::move(channels), express]() mutable { batch_done(std::move(c), express); });
    batch.clear();
    channels.clear();
  };
  for (Item& item : taken) {
    if (item.action) {
      // Everything sent before the reply in the common order reaches the page first.
      send_batch();
      item.action();
      continue;
    }
    if (batch.empty()) {
      std::size_t size = prefix_.size() + suffix_.size() + 2;
      for (const Item& i : taken) size += i.json.size() + 1;
      batch.reserve(size);
      batch += prefix_;
      batch.push_back('[');
    } else {
      batch.push_back(',');
    }
    batch += item.json;
    if (item.channel) channels[*item.channel] += item.json.size();
    item.json = std::string();  // its bytes are in the batch now
  }
  send_batch();
}

void PageDelivery::batch_done(std::unordered_map<std::uint32_t, std::size_t> taken, bool express) {
  bool idle;
  std::vector<std::function<void()>> due;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& [id, bytes] : taken) {
      reduce(backlog_, id, bytes);
      trim_.handed_on(bytes);
      wakers_.take(id, due);
    }
    if (express) express_in_flight_ = false;
    else --in_flight_;
    if (in_flight_ == 0 && queues_.size() > 0) schedule_locked();
    else if (in_flight_ > 0) schedule_express_locked();
    idle = in_flight_ == 0 && !express_in_flight_ && queues_.size() == 0;
  }
  for (auto& wake : due) wake();
  if (idle && trim_.due() && !trim_scheduled_) {
    trim_scheduled_ = true;
    g_timeout_add_full(
        G_PRIORITY_LOW, BurstTrim::kQuiet.count(),
        [](gpointer self) -> gboolean {
          auto* delivery = static_cast<PageDelivery*>(self);
          delivery->trim_scheduled_ = false;
          bool quiet;
          {
            std::lock_guard<std::mutex> lock(delivery->mutex_);
            quiet = delivery->in_flight_ == 0 && !delivery->express_in_flight_ && delivery->queues_.size() == 0;
          }
          if (quiet) delivery->trim_.trim();
          return G_SOURCE_REMOVE;
        },
        this, nullptr);
  }
}

}  // namespace tesmoro::host
