#pragma once
// Reply shapes and the one-shot reply handle. A call is answered exactly once: resolved with a compact JSON
// body, or rejected with a plain failure text.

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "bridge/json.h"

namespace tesmoro::bridge {

// The reply of session and file commands that have nothing to return: {"ok":true} or {"error":text}.
struct CommandOutcome {
  std::optional<std::string> error;  // absent: done

  static CommandOutcome done() { return {}; }
  static CommandOutcome failed(std::string text) { return {std::move(text)}; }
};

Json serialize_command_outcome(const CommandOutcome& outcome);
std::string encode_command_outcome(const CommandOutcome& outcome);

// What a caller finally gets.
struct Answer {
  bool resolved = false;  // true: `text` is a JSON body; false: `text` is the rejection reason
  std::string text;
};

// Accepts exactly one answer for one call; a handle dropped unanswered (a task that ended abnormally) rejects
// the call, so every call gets its one answer. Move-only; safe to answer from any thread.
class ReplyHandle {
 public:
  using Sink = std::function<void(Answer)>;

  ReplyHandle(std::string command, Sink sink);
  ReplyHandle(ReplyHandle&&) noexcept = default;
  ReplyHandle& operator=(ReplyHandle&&) noexcept = default;
  ReplyHandle(const ReplyHandle&) = delete;
  ~ReplyHandle();

  void resolve_body(std::string json_body);
  void resolve(const Json& value) { resolve_body(write_json(value)); }
  void resolve(const OrderedJson& value) { resolve_body(write_json(value)); }
  void reject(std::string text);
  // Resolves with the value, or rejects with the failure text.
  void answer(const std::expected<Json, std::string>& result) {
    if (result) resolve(*result);
    else reject(result.error());
  }
  bool answered() const { return !sink_; }

 private:
  void send(Answer a);
  std::string command_;
  std::unique_ptr<Sink> sink_;
};

}  // namespace tesmoro::bridge
