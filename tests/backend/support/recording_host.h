#pragma once
// A host for tests that records channel messages and events in memory and lets a test wait for them; a
// channel's backlog can be forced to play a slow page.

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "app/host.h"

namespace tesmoro::testing {

class RecordingHost final : public Host {
 public:
  void send_channel(std::uint32_t id, std::string json_message) override {
    std::lock_guard<std::mutex> l(m_);
    messages_[id].push_back(std::move(json_message));
    cv_.notify_all();
  }
  void emit_event(std::string name, std::string json_payload) override {
    std::lock_guard<std::mutex> l(m_);
    events_.emplace_back(std::move(name), std::move(json_payload));
    cv_.notify_all();
  }
  std::size_t channel_backlog(std::uint32_t id) const override {
    std::lock_guard<std::mutex> l(m_);
    auto it = forced_backlog_.find(id);
    return it == forced_backlog_.end() ? 0 : it->second;
  }
  void force_backlog(std::uint32_t id, std::size_t bytes) {
    std::lock_guard<std::mutex> l(m_);
    forced_backlog_[id] = bytes;
  }

  // The channel's text so far: every message decoded from its JSON string and joined.
  std::string text(std::uint32_t id) const;
  std::size_t message_count(std::uint32_t id) const {
    std::lock_guard<std::mutex> l(m_);
    auto it = messages_.find(id);
    return it == messages_.end() ? 0 : it->second.size();
  }
  // Waits until the channel's text contains `needle`.
  bool wait_text(std::uint32_t id, const std::string& needle, std::chrono::milliseconds timeout);
  // Waits until `count` events named `name` with payload `payload` (JSON) were emitted.
  bool wait_events(const std::string& name, const std::string& payload, std::size_t count,
                   std::chrono::milliseconds timeout);
  std::size_t event_count(const std::string& name, const std::string& payload) const;

 private:
  std::size_t event_count_locked(const std::string& name, const std::string& payload) const;
  std::string text_locked(std::uint32_t id) const;
  mutable std::mutex m_;
  std::condition_variable cv_;
  std::map<std::uint32_t, std::vector<std::string>> messages_;
  std::vector<std::pair<std::string, std::string>> events_;
  std::map<std::uint32_t, std::size_t> forced_backlog_;
};

}  // namespace tesmoro::testing
