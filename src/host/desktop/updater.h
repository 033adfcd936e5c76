#pragma once
// The updater facility: checks the update feed, and downloads, verifies and installs a newer version.
//   check {} -> null (no newer version) | {version, currentVersion, date, body}
//   download_and_install {} -> null once the new executable is in place
// The package is the new executable; its minisign signature is checked against the built-in public key before
// a single byte is written, and the executable is replaced atomically.

#include <expected>
#include <mutex>
#include <optional>
#include <string>

#include "app/app.h"
#include "bridge/call.h"
#include "host/desktop/update_feed.h"
#include "wiring/host_configuration.h"

namespace tesmoro::host {

class Updater {
 public:
  // `executable` is the file an install replaces (the running program's).
  Updater(App& app, UpdateSettings settings, std::string current_version, std::string executable);
  void check(bridge::Call& call);
  void download_and_install(bridge::Call& call);

 private:
  App& app_;
  UpdateSettings settings_;
  std::string current_version_;
  std::string executable_;
  std::mutex mutex_;
  std::optional<UpdateOffer> offer_;  // from the last check that found one
};

}  // namespace tesmoro::host
