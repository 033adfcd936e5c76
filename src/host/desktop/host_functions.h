#pragma once
// Host functions: what the page may ask of the host itself under names "plugin:{facility}|{function}". The
// permission list is the allow-table: a name not on it is refused as a command that does not exist, a granted
// function our host has no use for answers "not supported", and URL arguments are checked against the
// function's scope before any I/O. These names never reach the command dispatcher.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/app.h"
#include "bridge/call.h"
#include "wiring/host_configuration.h"

namespace tesmoro::host {

class HttpFetcher;
class Updater;

enum class WindowAction { minimize, maximize, unmaximize, toggle_maximize, close, start_dragging };

// What the window host carries out for the host functions; called on the main thread.
class HostFunctionTarget {
 public:
  virtual ~HostFunctionTarget() = default;
  virtual void window_action(WindowAction action) = 0;
  virtual bool window_is_maximized() = 0;
  // Opens an in-scope URL with the system's handler; the failure text when that fails.
  [[nodiscard]] virtual std::expected<void, std::string> open_url(const std::string& url) = 0;
  // Starts the program anew and ends this process; the failure text when the new one could not start.
  [[nodiscard]] virtual std::expected<void, std::string> restart() = 0;
  // The local paths of the files of the drag over the window, or of the last drop; none where the view hands
  // the page paths of its own.
  virtual std::vector<std::string> dropped_paths() { return {}; }
};

inline constexpr std::string_view kHostFunctionPrefix = "plugin:";

// The text a granted function without an implementation answers.
std::string not_supported(std::string_view name);

class HostFunctions {
 public:
  HostFunctions(App& app, const HostConfiguration& config, HostFunctionTarget& target);
  ~HostFunctions();

  // True when `name` has the host-function form; such a call is taken here, whatever the outcome.
  static bool is_host_function(std::string_view name) { return name.starts_with(kHostFunctionPrefix); }
  // Answers the call (now or from a task). Main thread.
  void invoke(bridge::Call& call);

 private:
  App& app_;
  const HostConfiguration& config_;
  HostFunctionTarget& target_;
  std::unique_ptr<HttpFetcher> http_;
  std::unique_ptr<Updater> updater_;
  std::uint64_t next_listener_ = 1;
};

}  // namespace tesmoro::host
