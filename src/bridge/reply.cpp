/*
 * Builds the command outcome JSON and delivers a call's answer: resolving, rejecting and
 * destruction all go through send, where an empty sink_ means already answered.
 */
#include "bridge/reply.h"

namespace tesmoro::bridge {

Json serialize_command_outcome(const CommandOutcome& outcome) {
  if (outcome.error) return Json{{"error", *outcome.error}};
  return Json{{"ok", true}};
}

std::string encode_command_outcome(const CommandOutcome& outcome) {
  return write_json(serialize_command_outcome(outcome));
}

ReplyHandle::ReplyHandle(std::string command, Sink sink)
    : command_(std::move(command)), sink_(std::make_unique<Sink>(std::move(sink))) {}

ReplyHandle::~ReplyHandle() {
  if (sink_) send({false, "Command " + command_ + " ended without an answer"});
}

void ReplyHandle::resolve_body(std::string json_body) { send({true, std::move(json_body)}); }

void ReplyHandle::reject(std::string text) { send({false, std::move(text)}); }

void ReplyHandle::send(Answer a) {
  if (!sink_) return;  // answered already: a second answer is dropped, never delivered
  // sink_ is emptied before the sink runs, so a second answer made from inside the sink is dropped
  // too.
  auto sink = std::move(sink_);
  (*sink)(std::move(a));
}

}  // namespace tesmoro::bridge
