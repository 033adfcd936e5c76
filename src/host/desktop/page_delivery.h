#pragma once
// Deliveries to the page: channel messages, global events and call replies, queued from any thread and handed
// to the page in batches by one idle callback on the main thread. While a batch is with the page the next one
// gathers, so a busy page receives fewer, larger batches instead of a flood of small scripts.
// Replies, events and plain channel messages keep one order. Credited output (shells) has a queue per channel;
// a batch takes from every queue in turn, small messages first, so an echo on an idle shell goes with the next
// batch however much other shells have queued, and a channel's credited messages queued back to back are joined while they wait.
// A small credited message that comes while a batch is with the page goes at once, in a small batch of its own.
// The units of credited output count against its channel until the page acknowledges them.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "host/desktop/delivery_queues.h"

namespace tesmoro::host {

class PageDelivery {
 public:
  // Hands one batch, a JSON array text of {t:"ch",id,msg} and {t:"ev",name,payload}, to the page; calls `done`
  // on the main thread once the page has taken it (or failed to).
  using Sink = std::function<void(std::string batch, std::function<void()> done)>;

  // `batch_prefix` and `batch_suffix` enclose every batch (the script around the array), so the batch is
  // built once, in place.
  explicit PageDelivery(Sink sink, std::string batch_prefix = {}, std::string batch_suffix = {})
      : sink_(std::move(sink)), prefix_(std::move(batch_prefix)), suffix_(std::move(batch_suffix)) {}
  PageDelivery(const PageDelivery&) = delete;
  PageDelivery& operator=(const PageDelivery&) = delete;

  // Any thread.
  void push_channel(std::uint32_t id, std::string json_message);
  void push_event(std::string name, std::string json_payload);
  // A credited delivery, built whole ({t:"ch",id,msg}) with its text's UTF-16 length.
  void push_credited(std::uint32_t id, std::string delivery, std::size_t units);
  // An event that follows the credited deliveries queued for channel `id`.
  void push_event_after(std::uint32_t id, std::string name, std::string json_payload);
  // Runs `action` on the main thread after every delivery queued before it has been handed over (replies).
  void push_action(std::move_only_function<void()> action);
  // Bytes queued for channel `id` or with the page, not yet taken.
  std::size_t backlog(std::uint32_t id) const;
  // Credited units of channel `id` the page has not acknowledged, and the page's acknowledgement.
  std::size_t unacknowledged(std::uint32_t id) const;
  void acknowledge(std::uint32_t id, std::size_t units);
  void release(std::uint32_t id);
  // See Host::wake_on_progress; the waker is called on the main thread.
  void wake_on_progress(std::uint32_t id, std::function<void()> wake);

  // Main thread: hands over what is queued now (the idle callback's body).
  void flush();

 private:
  struct Item {
    std::string json;  // empty for an action
    std::optional<std::uint32_t> channel;
    std::move_only_function<void()> action;
    bool credited = false;
  };
  static std::size_t item_bytes(const Item& item) { return item.json.size(); }
  void push(Item item, std::optional<std::uint32_t> credited_queue = std::nullopt);
  void queue_locked(Item item, std::optional<std::uint32_t> credited_queue);
  void schedule_locked();
  bool express_eligible_locked(std::uint32_t id, const Item& item) const;
  void schedule_express_locked();
  void flush_express();
  // Hands `taken` over as batches (split at replies); `express` marks the small batch beside a common one.
  void hand_over(std::vector<Item>& taken, bool express);
  void batch_done(std::unordered_map<std::uint32_t, std::size_t> taken, bool express);

  Sink sink_;
  std::string prefix_;
  std::string suffix_;
  mutable std::mutex mutex_;
  DeliveryQueues<Item> queues_;
  BurstTrim trim_;  // main thread only
  bool trim_scheduled_ = false;  // main thread only
  std::unordered_map<std::uint32_t, std::size_t> backlog_;
  std::unordered_map<std::uint32_t, std::size_t> unacknowledged_;
  ProgressWakers wakers_;
  bool scheduled_ = false;
  int in_flight_ = 0;
  bool express_scheduled_ = false;
  bool express_in_flight_ = false;
};

}  // namespace tesmoro::host
