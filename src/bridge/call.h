#pragma once
// One named command call as a host hands it to the dispatcher.

#include <string>

#include "bridge/argument_reader.h"
#include "bridge/reply.h"

namespace tesmoro::bridge {

// The label of the window's own webview, the only source allowed to call the program's commands.
inline constexpr std::string_view kMainWebview = "main";

struct Call {
  std::string command;  // matched exactly
  std::string source;   // label of the webview that sent it
  Payload payload;
  ReplyHandle reply;
};

}  // namespace tesmoro::bridge
