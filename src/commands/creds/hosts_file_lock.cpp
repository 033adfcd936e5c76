/*
 * Takes the in-process lock, then the lock file, and returns one object owning both.
 */
#include "commands/creds/hosts_file_lock.h"

namespace tesmoro::commands {

constexpr const char* kHostsLockFile = "hosts.json.lock";

static runtime::FifoMutex<std::monostate>& hosts_process_lock() {
  static runtime::FifoMutex<std::monostate> lock;
  return lock;
}

std::expected<HostsFileLock, std::string> HostsFileLock::acquire(const std::string& folder) {
  auto guard = hosts_process_lock().lock();
  auto file = platform::FileLock::acquire(folder + "/" + kHostsLockFile);
  // The local guard is destroyed on this return, so a failed attempt leaves the process-wide lock
  // free.
  if (!file) return std::unexpected(file.error());
  return HostsFileLock(std::move(guard), std::move(*file));
}

}  // namespace tesmoro::commands
