#pragma once
// The path facility's folder query, answered alike by both hosts: "plugin:path|resolve_directory" with
// {"directory": "download"} gives the user's download folder, {"directory": "home"} the home folder.

#include "bridge/call.h"

namespace tesmoro::host {

inline constexpr std::string_view kResolveDirectory = "plugin:path|resolve_directory";

// Answers the call: the folder's path as a JSON text, or a rejection naming what is unknown.
void resolve_directory(bridge::Call& call);

}  // namespace tesmoro::host
