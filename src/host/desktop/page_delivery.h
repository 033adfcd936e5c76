#pragma once
// Deliveries to the page: channel messages, global events and call replies, queued from any thread and handed
// to the page in batches by one idle callback on the main thread. While a batch is with the page the next one
// gathers, so a busy page receives fewer, larger batches instead of a flood of small scripts.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace tesmoro::host {

class PageDelivery {
 public:
  // Hands one batch, a JSON array text of {t:"ch",id,msg} and {t:"ev",name,payload}, to the page; calls `done`
  // on the main thread once the page has taken it (or failed to).
  using Sink = std::function<void(std::string batch, std::function<void()> done)>;

  explicit PageDelivery(Sink sink) : sink_(std::move(sink)) {}
  PageDelivery(const PageDelivery&) = delete;
  PageDelivery& operator=(const PageDelivery&) = delete;

  // Any thread.
  void push_channel(std::uint32_t id, std::string json_message);
  void push_event(std::string name, std::string json_payload);
  // Runs `action` on the main thread after every delivery queued before it has been handed over (replies).
  void push_action(std::move_only_function<void()> action);
  // Bytes queued for channel `id` or with the page, not yet taken.
  std::size_t backlog(std::uint32_t id) const;

  // Main thread: hands over what is queued now (the idle callback's body).
  void flush();

 private:
  struct Item {
    std::string json;  // empty for an action
    std::optional<std::uint32_t> channel;
    std::move_only_function<void()> action;
  };
  void push(Item item);
  void schedule_locked();
  void batch_done(std::unordered_map<std::uint32_t, std::size_t> taken);

  Sink sink_;
  mutable std::mutex mutex_;
  std::deque<Item> queue_;
  std::unordered_map<std::uint32_t, std::size_t> backlog_;
  bool scheduled_ = false;
  int in_flight_ = 0;
};

}  // namespace tesmoro::host
