#include "host/desktop/page_delivery.h"

#include <glib.h>

#include <vector>

#include "bridge/json.h"

namespace tesmoro::host {

// One script stays small enough for the page to parse without a visible pause.
static constexpr std::size_t kMaxBatchBytes = 4 * 1024 * 1024;

void PageDelivery::push_channel(std::uint32_t id, std::string json_message) {
  std::string json = "{\"t\":\"ch\",\"id\":" + std::to_string(id) + ",\"msg\":" + json_message + "}";
  push({std::move(json), id, {}});
}

void PageDelivery::push_event(std::string name, std::string json_payload) {
  std::string json =
      "{\"t\":\"ev\",\"name\":" + bridge::write_json(bridge::Json(name)) + ",\"payload\":" + json_payload + "}";
  push({std::move(json), std::nullopt, {}});
}

void PageDelivery::push_action(std::move_only_function<void()> action) { push({{}, std::nullopt, std::move(action)}); }

void PageDelivery::push(Item item) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (item.channel) backlog_[*item.channel] += item.json.size();
  queue_.push_back(std::move(item));
  if (in_flight_ == 0) schedule_locked();
}

std::size_t PageDelivery::backlog(std::uint32_t id) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = backlog_.find(id);
  return it == backlog_.end() ? 0 : it->second;
}

void PageDelivery::schedule_locked() {
  if (scheduled_) return;
  scheduled_ = true;
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer self) -> gboolean {
        static_cast<PageDelivery*>(self)->flush();
        return G_SOURCE_REMOVE;
      },
      this, nullptr);
}

void PageDelivery::flush() {
  std::deque<Item> taken;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    scheduled_ = false;
    std::size_t bytes = 0;
    while (!queue_.empty() && (taken.empty() || bytes + queue_.front().json.size() <= kMaxBatchBytes)) {
      bytes += queue_.front().json.size();
      taken.push_back(std::move(queue_.front()));
      queue_.pop_front();
    }
    if (taken.empty()) return;
  }

  std::string batch;
  std::unordered_map<std::uint32_t, std::size_t> channels;
  auto hand_over = [&] {
    if (batch.empty()) return;
    batch.push_back(']');
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ++in_flight_;
    }
    sink_(std::move(batch), [this, c = std::move(channels)]() mutable { batch_done(std::move(c)); });
    batch.clear();
    channels.clear();
  };
  for (Item& item : taken) {
    if (item.action) {
      // Everything sent before the reply reaches the page first.
      hand_over();
      item.action();
      continue;
    }
    batch.push_back(batch.empty() ? '[' : ',');
    batch += item.json;
    if (item.channel) channels[*item.channel] += item.json.size();
  }
  hand_over();

  std::lock_guard<std::mutex> lock(mutex_);
  if (in_flight_ == 0 && !queue_.empty()) schedule_locked();
}

void PageDelivery::batch_done(std::unordered_map<std::uint32_t, std::size_t> taken) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto& [id, bytes] : taken) {
    auto it = backlog_.find(id);
    if (it == backlog_.end()) continue;
    it->second -= std::min(it->second, bytes);
    if (it->second == 0) backlog_.erase(it);
  }
  --in_flight_;
  if (in_flight_ == 0 && !queue_.empty()) schedule_locked();
}

}  // namespace tesmoro::host
