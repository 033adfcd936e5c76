#pragma once
// The lock over hosts.json, shared by the host commands and the account sync.
//
// Holding a HostsFileLock means holding both the process-wide lock (threads of this process queue on it in
// order) and the advisory lock on "hosts.json.lock" beside the file (another running instance waits for it).
// hosts_load holds it while it reads, hosts_save while it writes, and the account sync from its read of the host
// list to the end of its merge-and-write. Lock order: take it before calling the secret store, never inside a
// store operation.

#include <expected>
#include <string>
#include <variant>

#include "platform/atomic_file.h"
#include "runtime/fifo_mutex.h"

namespace tesmoro::commands {

class HostsFileLock {
 public:
  // Waits for both locks for the hosts.json in `folder` (the application data folder, which must exist). The
  // error is the operating system's text for a lock file that cannot be opened.
  [[nodiscard]] static std::expected<HostsFileLock, std::string> acquire(const std::string& folder);
  HostsFileLock(HostsFileLock&&) noexcept = default;
  HostsFileLock(const HostsFileLock&) = delete;

 private:
  HostsFileLock(runtime::FifoMutex<std::monostate>::Guard guard, platform::FileLock file)
      : guard_(std::move(guard)), file_(std::move(file)) {}
  // Declared in taking order, so the file lock is released before the process-wide one.
  runtime::FifoMutex<std::monostate>::Guard guard_;
  platform::FileLock file_;
};

}  // namespace tesmoro::commands
