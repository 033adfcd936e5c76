#pragma once
// The command dispatcher: matches a call's name against the command table and runs the command on the calling
// thread or as a detached task. Every call it takes is answered exactly once, by the command.

#include <span>
#include <string>
#include <string_view>

#include "bridge/call.h"
#include "app/app.h"

namespace tesmoro {

enum class Runs { main, task };

// The reply kinds of the command table.
enum class ReplyKind {
  text,
  text_array,
  text_or_null,
  boolean,
  null,
  json_value,
  json_value_or_null,
  command_outcome,
  exec_output,
  installed_plugins,
  plugin_install_result,
  plugin_result,
  account_status,
};

struct CommandRow {
  std::string_view name;
  Runs runs;
  std::string_view keys;  // keys read from the payload, in order, comma-separated (documentation)
  ReplyKind reply;
  bool rejects;  // may answer with a rejection text of its own
  // Reads the parameters, performs the command and answers the call.
  void (*invoke)(App& app, bridge::Call& call);
};

// The rejection text for a call the dispatcher declines.
std::string command_not_found(std::string_view name);

// Takes the call (true) and answers it now or from a task, or declines it (false, the call untouched) when its
// source is not the main webview or its name is not in the app's table; the host then rejects it with
// command_not_found. Never blocks on a task.
bool invoke_dispatch(App& app, bridge::Call& call);

}  // namespace tesmoro
