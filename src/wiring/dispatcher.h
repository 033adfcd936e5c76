#pragma once
// The command dispatcher: matches a call's name against the command table and runs the command on the calling
// thread or as a detached task. Every call it takes is answered exactly once, by the command.

#include <span>
#include <string>
#include <string_view>

#include "app/app.h"
#include "bridge/call.h"

namespace tesmoro {

enum class Runs { main, task };

struct CommandRow {
  std::string_view name;
  Runs runs;
  // Reads the parameters, performs the command and answers the call (lib/command_binding.h builds it).
  void (*invoke)(App& app, bridge::Call& call);
};

// The rejection text for a call the dispatcher declines.
std::string command_not_found(std::string_view name);

// Takes the call (true) and answers it now or from a task, or declines it (false, the call untouched) when its
// source is not the main webview or its name is not in the app's table; the host then rejects it with
// command_not_found. Never blocks on a task.
bool invoke_dispatch(App& app, bridge::Call& call);

}  // namespace tesmoro
