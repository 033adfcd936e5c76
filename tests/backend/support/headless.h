#pragma once
// Drives a tesmoro-headless process over its JSON-lines protocol, as the end-to-end relay does.

#include <sys/types.h>

#include <chrono>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace tesmoro::testing {

class Headless {
 public:
  // Starts the process with HOME (and XDG_DATA_HOME unset unless given) set for it.
  explicit Headless(const std::string& home, std::map<std::string, std::optional<std::string>> extra_env = {});
  ~Headless();  // closes stdin, waits for the exit (killed after a deadline)
  Headless(const Headless&) = delete;
  Headless& operator=(const Headless&) = delete;

  // Sends a call and returns its id.
  int send_call(const std::string& command, const nlohmann::json& payload);
  // Waits for the reply to `id` (other messages are kept for later); throws on the deadline.
  nlohmann::json wait_reply(int id, std::chrono::milliseconds timeout = std::chrono::seconds(20));
  // send_call + wait_reply.
  nlohmann::json call(const std::string& command, const nlohmann::json& payload = nlohmann::json::object(),
                      std::chrono::milliseconds timeout = std::chrono::seconds(20));
  // Waits for the next message matching kind ("ch", "ev") that no wait took yet; nullopt on the deadline.
  std::optional<nlohmann::json> wait_message(const std::string& kind, std::chrono::milliseconds timeout);
  // Acknowledges `units` of channel output, as the page does once it has consumed them.
  void acknowledge(int channel, std::size_t units);
  // A text's length as the page counts it (UTF-16 code units).
  static std::size_t utf16_units(std::string_view text);
  // The next line as written, not parsed (for benchmarks, whose reader should cost what a plain reader of
  // bytes costs); only while no other wait is used. nullopt on the deadline.
  std::optional<std::string> read_raw_line(std::chrono::milliseconds timeout);
  // The same without a copy: the view lasts until the next read of any kind.
  std::optional<std::string_view> read_raw_view(std::chrono::milliseconds timeout);
  // Sends one raw line.
  void send_line(const std::string& line);
  // Closes stdin and returns the exit status (or -1 when it had to be killed).
  int finish(std::chrono::milliseconds timeout = std::chrono::seconds(10));
  pid_t pid() const { return pid_; }
  // Bytes the process has written to its stdout pipe that nobody has read yet, and what the pipe can hold.
  std::size_t unread_output_bytes() const;
  std::size_t output_pipe_capacity() const;

 private:
  // Reads one more line into pending_; false on the deadline or end of output.
  bool read_line(std::chrono::steady_clock::time_point deadline);
  // The next whole line in the buffer (without its end), reading more as needed; consumed at once.
  std::optional<std::string_view> next_line(std::chrono::steady_clock::time_point deadline);
  // Reads what has arrived into buffer_; false on the deadline or end of output.
  bool fill(std::chrono::steady_clock::time_point deadline);
  pid_t pid_ = -1;
  int in_fd_ = -1;
  int out_fd_ = -1;
  int next_id_ = 1;
  // Read output: [begin_, end_) is unconsumed, and holds no line end before searched_. Lines are taken by
  // moving begin_, and the rest moves to the front only when a read needs the room.
  std::vector<char> buffer_;
  std::size_t begin_ = 0, end_ = 0, searched_ = 0;
  std::deque<nlohmann::json> pending_;
  std::optional<int> status_;
};

}  // namespace tesmoro::testing
