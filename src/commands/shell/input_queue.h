#pragma once
// A running shell's input: ShellCommands on an unbounded FIFO queue that the shell serves before its output,
// so input and close orders never wait behind output. Remote and local shells read the same queue.

#include <cstdint>
#include <string>
#include <variant>

#include "runtime/unbounded_queue.h"

namespace tesmoro::commands {

// A message to a running shell, served before its output.
struct ShellCommand {
  struct Data {
    std::string text;
  };
  struct Resize {
    std::uint16_t cols = 0, rows = 0, width = 0, height = 0;
  };
  struct Close {};
  std::variant<Data, Resize, Close> message;
};

using ShellQueue = runtime::UnboundedQueue<ShellCommand>;
using ShellSender = ShellQueue::Sender;
using ShellReceiver = ShellQueue::Receiver;

}  // namespace tesmoro::commands
