/*
 * Reads back and waits on what the host has recorded. The waits test their condition again under
 * m_ whenever a new message or event notifies cv_. The _locked helpers expect the caller to hold
 * m_, which is not recursive, so the wait conditions must use them and not the public methods.
 */
#include "support/recording_host.h"

#include <nlohmann/json.hpp>

namespace tesmoro::testing {

std::string RecordingHost::text_locked(std::uint32_t id) const {
  std::string out;
  auto it = messages_.find(id);
  if (it == messages_.end()) return out;
  for (const auto& m : it->second) out += nlohmann::json::parse(m).get<std::string>();
  return out;
}

std::string RecordingHost::text(std::uint32_t id) const {
  std::lock_guard<std::mutex> l(m_);
  return text_locked(id);
}

bool RecordingHost::wait_text(std::uint32_t id, const std::string& needle, std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> l(m_);
  // The text is joined anew for each test, so a needle split over messages, "hel" then "lo", is
  // found.
  return cv_.wait_for(l, timeout, [&] { return text_locked(id).find(needle) != std::string::npos; });
}

std::size_t RecordingHost::event_count_locked(const std::string& name, const std::string& payload) const {
  std::size_t n = 0;
  // Payloads are compared as text: the same JSON with other spacing does not count.
  for (const auto& [en, ep] : events_)
    if (en == name && ep == payload) ++n;
  return n;
}

std::size_t RecordingHost::event_count(const std::string& name, const std::string& payload) const {
  std::lock_guard<std::mutex> l(m_);
  return event_count_locked(name, payload);
}

bool RecordingHost::wait_events(const std::string& name, const std::string& payload, std::size_t count,
                                std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> l(m_);
  // Events from before the call count too.
  return cv_.wait_for(l, timeout, [&] { return event_count_locked(name, payload) >= count; });
}

}  // namespace tesmoro::testing
