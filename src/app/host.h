#pragma once
// What the backend core needs of a host (the desktop window, or the headless test host): deliver channel
// messages and global events to the page. Calls and their replies travel through bridge::Call.
//
// Shell output is credited: each such delivery carries its length in UTF-16 code units (the page's string
// length), the page acknowledges the units once it has consumed the message, and a shell whose
// unacknowledged units exceed its window stops reading until the page catches up. Credited deliveries have
// a queue per channel that the host serves in turn with its other output, so a small message (an echo) never
// waits behind other channels' backlog.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace tesmoro {

class ChildViews;
// The start of a channel delivery, as both hosts hand it to the page: {"t":"ch","id":K,"msg":VALUE}.
inline std::string channel_delivery_head(std::uint32_t id) {
  return "{\"t\":\"ch\",\"id\":" + std::to_string(id) + ",\"msg\":";
}

class Host {
 public:
  virtual ~Host() = default;
  // Queues one message, compact JSON, for the page's channel `id`. Any thread; the messages of one channel
  // reach the page in the order they were sent.
  virtual void send_channel(std::uint32_t id, std::string json_message) = 0;
  // Queues one global event with its compact JSON payload. Any thread.
  virtual void emit_event(std::string name, std::string json_payload) = 0;
  // Bytes queued for channel `id` and not yet taken by the page. A streaming producer (a shell) pauses its own
  // reading while this is above its limit, so a slow page holds up only that channel.
  virtual std::size_t channel_backlog(std::uint32_t /*id*/) const { return 0; }
  // The child views over the main window; null for a host without a window.
  virtual ChildViews* child_views() { return nullptr; }

  // Queues a credited delivery built whole by its producer: `delivery` is the complete
  // channel_delivery_head(id) + TEXT + "}" object and `units` TEXT's length in UTF-16 code units once parsed.
  // The producer may leave one byte of spare capacity for the host's line end. Ordered with the channel's
  // other credited deliveries and its events (emit_event_after).
  virtual void send_credited(std::uint32_t id, std::string delivery, std::size_t /*units*/) {
    const std::size_t head = channel_delivery_head(id).size();
    send_channel(id, delivery.substr(head, delivery.size() - head - 1));
  }
  // A global event that reaches the page after every credited delivery queued for channel `id` before it
  // (a shell's end after its last output).
  virtual void emit_event_after(std::uint32_t /*id*/, std::string name, std::string json_payload) {
    emit_event(std::move(name), std::move(json_payload));
  }
  // Units sent credited on channel `id` that the page has not acknowledged yet.
  virtual std::size_t channel_unacknowledged(std::uint32_t /*id*/) const { return 0; }
  // The producer of channel `id` is done: its count is dropped once what is queued has been handed over.
  virtual void release_channel(std::uint32_t /*id*/) {}
  // Calls `wake` once, from any thread, the next time channel `id`'s backlog or unacknowledged count shrinks
  // (a batch handed over, an acknowledgement), so a producer paused over its limits looks again then instead
  // of on a timer. One waker per channel: a later call replaces it; release_channel drops it. False when this
  // host cannot tell, and the producer must look again on a timer.
  virtual bool wake_on_progress(std::uint32_t /*id*/, std::function<void()> /*wake*/) { return false; }
};

}  // namespace tesmoro
