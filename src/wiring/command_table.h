#pragma once
// The program's command table.

#include <span>

#include "wiring/dispatcher.h"

namespace tesmoro {

std::span<const CommandRow> command_table();

}  // namespace tesmoro
