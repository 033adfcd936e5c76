#pragma once
// Process start: registers the shared states, builds the host configuration on a thread of its own and hands
// control to the host, whose loop runs until the application exits.

#include <expected>
#include <string>

#include "app/app.h"
#include "wiring/host_configuration.h"

namespace tesmoro {

// Exit status of a failed start.
inline constexpr int kStartFailureStatus = 101;

class HostLauncher {
 public:
  virtual ~HostLauncher() = default;
  // Builds the host around the app (attaching it, handing its calls to invoke_dispatch) and runs its loop on
  // the calling thread; the exit status when the loop ends, or the host's failure text when it could not be
  // built or started.
  virtual std::expected<int, std::string> launch(App& app, HostConfiguration config) = 0;
};

// Does not return while the application runs; the exit status afterwards.
int run(HostLauncher& launcher);

}  // namespace tesmoro
