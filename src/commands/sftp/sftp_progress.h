#pragma once
// The "sftp:progress" event of one transfer: a start event, intermediate ones, one final event with done.

#include <cstdint>
#include <optional>
#include <string>

#include "app/app.h"

namespace tesmoro::commands {

class ProgressReporter {
 public:
  // Silent when `transfer_id` is absent.
  ProgressReporter(const App& app, std::string session_id, std::optional<std::string> transfer_id,
                   std::string name)
      : app_(app), session_id_(std::move(session_id)), transfer_id_(std::move(transfer_id)), name_(std::move(name)) {}

  void emit(std::uint64_t transferred, std::uint64_t total, bool done = false) const;
  // The final event of a failed transfer: 0 of 0, done.
  void failed() const { emit(0, 0, true); }

 private:
  const App& app_;
  std::string session_id_;
  std::optional<std::string> transfer_id_;
  std::string name_;
};

}  // namespace tesmoro::commands
