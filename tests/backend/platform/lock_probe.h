#pragma once
// Whether another process could take the advisory lock on `lock_file` now: flock excludes per open file, so a
// separate open stands for another instance of the program.

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <string>

namespace tesmoro::testing {

inline bool another_instance_can_lock(const std::string& lock_file) {
  int fd = open(lock_file.c_str(), O_RDWR | O_CLOEXEC);
  bool got = fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0;
  if (fd >= 0) close(fd);
  return got;
}

}  // namespace tesmoro::testing
