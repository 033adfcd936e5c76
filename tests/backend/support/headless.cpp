/*
 * Starts a process with pipes on its stdin and stdout and exchanges one JSON message per line with
 * it. Incoming bytes pass from fill() into buffer_ and are cut into lines by next_line(); these go
 * out raw or are parsed by read_line() into pending_, which wait_reply() and wait_message() search
 * before reading more. A raw read bypasses pending_, so the parsed waits never see its line.
 * finish() closes stdin, collects the exit status and keeps it in status_.
 */
#include "support/headless.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

extern char** environ;

namespace tesmoro::testing {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

Headless::Headless(const std::string& home, std::map<std::string, std::optional<std::string>> extra_env) {
  int in_pipe[2], out_pipe[2];
  // Without close-on-exec the child would inherit the write end of its own stdin and would not see
  // end of input when finish() closes in_fd_.
  if (pipe2(in_pipe, O_CLOEXEC) != 0 || pipe2(out_pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  std::map<std::string, std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string kv = *e;
    auto eq = kv.find('=');
    if (eq != std::string::npos) env[kv.substr(0, eq)] = kv.substr(eq + 1);
  }
  env.erase("XDG_DATA_HOME");
  env["HOME"] = home;
  // Applied last, so a caller can override HOME or bring XDG_DATA_HOME back; nullopt removes a
  // variable.
  for (auto& [k, v] : extra_env) {
    if (v) env[k] = *v;
    else env.erase(k);
  }
  std::vector<std::string> strings;
  for (auto& [k, v] : env) strings.push_back(k + "=" + v);
  std::vector<char*> envp;
  for (auto& s : strings) envp.push_back(s.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, in_pipe[0], 0);
  posix_spawn_file_actions_adddup2(&fa, out_pipe[1], 1);
  char* argv[] = {const_cast<char*>(TESMORO_HEADLESS), nullptr};
  int rc = posix_spawn(&pid_, TESMORO_HEADLESS, &fa, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&fa);
  close(in_pipe[0]);
  close(out_pipe[1]);
  // posix_spawn returns its error number instead of setting errno.
  if (rc != 0) throw std::runtime_error("spawn tesmoro-headless: " + std::string(strerror(rc)));
  in_fd_ = in_pipe[1];
  out_fd_ = out_pipe[0];
}

Headless::~Headless() {
  if (!status_) finish();
  if (out_fd_ >= 0) close(out_fd_);
}

void Headless::send_line(const std::string& line) {
  std::string data = line + "\n";
  const char* p = data.data();
  std::size_t left = data.size();
  // One write may take just part of the data, so p and left advance by what was taken.
  while (left) {
    ssize_t n = write(in_fd_, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error("write to tesmoro-headless failed");
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
}

int Headless::send_call(const std::string& command, const json& payload) {
  int id = next_id_++;
  // dump() without indentation escapes line ends inside strings, so the message stays one line.
  send_line(json{{"t", "call"}, {"id", id}, {"cmd", command}, {"payload", payload}}.dump());
  return id;
}

void Headless::acknowledge(int channel, std::size_t units) {
  send_line(json{{"t", "ack"}, {"ch", channel}, {"units", units}}.dump());
}

// Counts from UTF-8 bytes without decoding, so the text must be valid UTF-8. U+1F600 is F0 9F 98
// 80: F0 adds two, the three continuation bytes add nothing, which gives 2.
std::size_t Headless::utf16_units(std::string_view text) {
  std::size_t units = 0;
  for (char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if ((b & 0xC0) != 0x80) ++units;  // every character's first byte
    if (b >= 0xF0) ++units;           // beyond the basic plane: a surrogate pair
  }
  return units;
}

std::optional<std::string> Headless::read_raw_line(std::chrono::milliseconds timeout) {
  auto line = read_raw_view(timeout);
  if (!line) return std::nullopt;
  return std::string(*line);
}

std::optional<std::string_view> Headless::read_raw_view(std::chrono::milliseconds timeout) {
  return next_line(Clock::now() + timeout);
}

std::optional<std::string_view> Headless::next_line(Clock::time_point deadline) {
  for (;;) {
    const char* data = buffer_.data();
    // (Nothing to search before the first read, when the buffer has no storage yet.)
    if (const void* nl = end_ > searched_ ? std::memchr(data + searched_, '\n', end_ - searched_) : nullptr) {
      // With "ab\ncd" buffered from 0, `at` is 2, the view is "ab", and begin_ and searched_
      // become 3. "cd" stays until its line end arrives; if output ends first, it is not returned.
      const auto at = static_cast<std::size_t>(static_cast<const char*>(nl) - data);
      std::string_view line(data + begin_, at - begin_);
      begin_ = searched_ = at + 1;
      return line;
    }
    searched_ = end_;
    if (!fill(deadline)) return std::nullopt;
  }
}

bool Headless::fill(Clock::time_point deadline) {
  // Large reads: a reader that wakes for little keeps the writer waking for little too.
  constexpr std::size_t kRead = 1 << 20;
  if (begin_ == end_) begin_ = end_ = searched_ = 0;
  // Makes room for a full read, which is what ends the life of earlier views. With size 1048576,
  // begin_ 1000000 and end_ 1000500, the 500 unread bytes move to the front, and the buffer then
  // grows to 1049076.
  if (buffer_.size() - end_ < kRead) {
    if (begin_ > 0) {
      std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
      end_ -= begin_;
      searched_ -= begin_;
      begin_ = 0;
    }
    if (buffer_.size() - end_ < kRead) buffer_.resize(end_ + kRead);
  }
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    // A timeout of zero therefore reads nothing new, though next_line() still returns a line that
    // is already buffered.
    if (left <= 0) return false;
    pollfd p{out_fd_, POLLIN, 0};
    int r = poll(&p, 1, static_cast<int>(left));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    ssize_t n = read(out_fd_, buffer_.data() + end_, kRead);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    end_ += static_cast<std::size_t>(n);
    return true;
  }
}

bool Headless::read_line(Clock::time_point deadline) {
  auto line = next_line(deadline);
  if (!line) return false;
  // Text that is not JSON makes parse throw, and the line is already consumed by then.
  pending_.push_back(json::parse(*line));
  return true;
}

json Headless::wait_reply(int id, std::chrono::milliseconds timeout) {
  auto deadline = Clock::now() + timeout;
  // Entries are just appended while this waits, so those already passed over need no second look
  // after each read.
  std::size_t scanned = 0;
  for (;;) {
    for (; scanned < pending_.size(); ++scanned) {
      const json& m = pending_[scanned];
      if (m.value("t", "") == "reply" && m.contains("id") && m["id"] == id) {
        json reply = m;
        pending_.erase(pending_.begin() + static_cast<long>(scanned));
        return reply;
      }
    }
    // End of output lands here too, so a process that exits early fails the wait without using up
    // the timeout.
    if (!read_line(deadline)) throw std::runtime_error("no reply to call " + std::to_string(id) + " in time");
  }
}

json Headless::call(const std::string& command, const json& payload, std::chrono::milliseconds timeout) {
  return wait_reply(send_call(command, payload), timeout);
}

std::optional<json> Headless::wait_message(const std::string& kind, std::chrono::milliseconds timeout) {
  auto deadline = Clock::now() + timeout;
  std::size_t scanned = 0;
  for (;;) {
    for (; scanned < pending_.size(); ++scanned) {
      // Searched from the front, so the oldest match is taken; removing it lets the next call
      // return the following one.
      if (pending_[scanned].value("t", "") == kind) {
        json m = pending_[scanned];
        pending_.erase(pending_.begin() + static_cast<long>(scanned));
        return m;
      }
    }
    if (!read_line(deadline)) return std::nullopt;
  }
}

std::size_t Headless::output_pipe_capacity() const {
  const int n = fcntl(out_fd_, F_GETPIPE_SZ);
  return n > 0 ? static_cast<std::size_t>(n) : 0;
}

std::size_t Headless::unread_output_bytes() const {
  // Counts what is still in the kernel's pipe, not what fill() has already moved into buffer_.
  int n = 0;
  if (ioctl(out_fd_, FIONREAD, &n) != 0) return 0;
  return static_cast<std::size_t>(n);
}

int Headless::finish(std::chrono::milliseconds timeout) {
  // The process can be reaped once, so later calls, the destructor's included, rely on the saved
  // status.
  if (status_) return *status_;
  if (in_fd_ >= 0) {
    close(in_fd_);
    in_fd_ = -1;
  }
  auto deadline = Clock::now() + timeout;
  for (;;) {
    int st = 0;
    pid_t r = waitpid(pid_, &st, WNOHANG);
    if (r == pid_) {
      // Death by a signal has no exit code and is reported as -1, as is the kill on the deadline.
      status_ = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
      return *status_;
    }
    if (Clock::now() >= deadline) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &st, 0);
      status_ = -1;
      return -1;
    }
    // Drain output so a full pipe cannot hold the process up; wait on it as the exit signal.
    pollfd p{out_fd_, POLLIN, 0};
    if (poll(&p, 1, 20) > 0) {
      // What is drained here is thrown away, so messages still wanted must be read before
      // finish().
      char buf[65536];
      if (read(out_fd_, buf, sizeof buf) <= 0) {
        waitpid(pid_, &st, 0);
        status_ = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
        return *status_;
      }
    }
  }
}

}  // namespace tesmoro::testing
