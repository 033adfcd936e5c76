/*
 * Looks a call's name up in the app's table and runs the row in place or in a pool task. Both
 * reasons to decline are checked before the call is moved, so the host can still answer a declined
 * one.
 */
#include "wiring/dispatcher.h"

#include <memory>

namespace tesmoro {

std::string command_not_found(std::string_view name) { return "Command " + std::string(name) + " not found"; }

static const CommandRow* find_command(std::span<const CommandRow> table, std::string_view name) {
  // Exact, case-sensitive: "Ping" and "ping " are other names.
  for (const CommandRow& row : table)
    if (row.name.size() == name.size() && row.name == name) return &row;
  return nullptr;
}

bool invoke_dispatch(App& app, bridge::Call& call) {
  if (call.source != bridge::kMainWebview) return false;
  const CommandRow* row = find_command(app.commands(), call.command);
  if (!row) return false;
  switch (row->runs) {
    case Runs::main:
      row->invoke(app, call);
      return true;
    case Runs::task:
      // The task must own the call, since the caller's reference may be gone when it runs; the row
      // pointer stays valid because the table is static.
      app.tasks().spawn([&app, row, taken = std::move(call)]() mutable { row->invoke(app, taken); });
      return true;
  }
  return false;
}

}  // namespace tesmoro
