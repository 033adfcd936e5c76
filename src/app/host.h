#pragma once
// What the backend core needs of a host (the desktop window, or the headless test host): deliver channel
// messages and global events to the page. Calls and their replies travel through bridge::Call.

#include <cstddef>
#include <cstdint>
#include <string>

namespace tesmoro {

class ChildViews;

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
};

}  // namespace tesmoro
