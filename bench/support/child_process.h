#pragma once
// Child processes of the benchmarks (the OpenSSH client beside our side): started with pipes on stdin and stdout,
// read until a marker, ended and reaped.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

extern char** environ;

namespace tesmoro::bench {

struct Child {
  pid_t pid = -1;  // -1 when it could not be started
  int in = -1, out = -1;
};

// Starts argv with pipes on stdin and stdout (stdout to /dev/null when `to_null`); stderr goes to /dev/null.
inline Child start_child(const std::vector<std::string>& argv, bool to_null) {
  Child c;
  int in[2], out[2];
  if (pipe2(in, O_CLOEXEC) != 0) return c;
  if (pipe2(out, O_CLOEXEC) != 0) {
    close(in[0]);
    close(in[1]);
    return c;
  }
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, in[0], 0);
  if (to_null) posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  else posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  if (posix_spawn(&c.pid, args[0], &fa, nullptr, args.data(), environ) != 0) c.pid = -1;
  posix_spawn_file_actions_destroy(&fa);
  close(in[0]);
  close(out[1]);
  c.in = in[1];
  c.out = out[0];
  return c;
}

// Closes the pipes and reaps the child; its wait status.
inline int finish_child(Child& c) {
  if (c.in >= 0) close(c.in);
  if (c.out >= 0) close(c.out);
  c.in = c.out = -1;
  int status = 0;
  if (c.pid > 0) waitpid(c.pid, &status, 0);
  c.pid = -1;
  return status;
}

// Ends the child (SIGTERM) and reaps it.
inline void stop_child(Child& c) {
  if (c.pid > 0) kill(c.pid, SIGTERM);
  finish_child(c);
}

// Reads the child's stdout into `seen` until it holds `needle`; false after 10 s of silence or at its end.
inline bool read_until(Child& c, const std::string& needle, std::string& seen) {
  char buf[4096];
  while (seen.find(needle) == std::string::npos) {
    pollfd p{c.out, POLLIN, 0};
    if (poll(&p, 1, 10000) <= 0) return false;
    ssize_t n = read(c.out, buf, sizeof buf);
    if (n <= 0) return false;
    seen.append(buf, static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace tesmoro::bench
