#pragma once
// The owner thread's side of a connection (private to the SSH area): the live libssh session and the loop
// that serves it. See connection.h for the model.

#include <libssh/callbacks.h>
#include <libssh/libssh.h>

#include <atomic>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

#include "commands/ssh/transport/connection.h"
#include "commands/ssh/transport/known_host_keys.h"

namespace tesmoro::commands {

struct SessionDeleter {
  void operator()(ssh_session s) const { ssh_free(s); }
};
using SessionPtr = std::unique_ptr<ssh_session_struct, SessionDeleter>;

// An authenticated session with everything libssh keeps pointers to (callbacks, counters).
struct LiveSession {
  SessionPtr session;
  std::unique_ptr<ssh_callbacks_struct> callbacks;
  std::unique_ptr<ssh_counter_struct> received;
  std::unique_ptr<ssh_counter_struct> sent;
  HostKey host_key;  // the key accepted at the first key exchange
  std::string host;
  std::uint16_t port = 0;
  std::chrono::seconds keepalive{10};
  // True once the connection is asked to stop: the set-up gives up instead of running to its time limit.
  std::function<bool()> stop_requested;
};

// The host key the server presents now; nullopt when libssh cannot give it.
std::optional<HostKey> current_host_key(ssh_session session);

class ConnectionLoop final : public LoopContext, public std::enable_shared_from_this<ConnectionLoop> {
 public:
  ConnectionLoop();
  ~ConnectionLoop() override;

  // The owner thread's body once the session is ready; returns when the connection has ended.
  void serve(LiveSession live);
  // Marks a connection that never became ready as ended.
  void end_before_start(const std::string& reason);

  void post(std::move_only_function<void(LoopContext*)> job);
  void request_stop();
  bool stop_requested();
  void request_disconnect();
  void wake();
  std::optional<std::string> end_reason();

  ssh_session session() override { return session_; }
  void poll_soon() override { poll_soon_ = true; }
  void reply_expected() override { reply_expected_ = true; }
  void adopt(std::unique_ptr<ChannelTask> task) override { tasks_.push_back(std::move(task)); }

 private:
  void run_jobs();
  bool jobs_pending();
  void step_tasks();
  void finish(const std::string& reason);
  // Reads what the server still sends until it falls quiet, so the socket ends cleanly after the goodbye.
  void take_last_answers(LiveSession& live);
  int poll_timeout_ms() const;
  // True when there are tasks and every one waits for its consumer: the socket is then left unread.
  bool all_wait_for_consumers() const;
  // Waits for the eventfd alone, up to `timeout_ms`.
  void wait_for_wake(int timeout_ms);

  std::mutex m_;
  std::deque<std::move_only_function<void(LoopContext*)>> jobs_;
  std::optional<std::string> ended_;
  bool stop_ = false;
  bool disconnect_ = false;
  int wake_fd_ = -1;
  std::atomic<bool> woken_{false};

  // Owner thread only.
  ssh_session session_ = nullptr;
  ssh_event event_ = nullptr;
  std::vector<std::unique_ptr<ChannelTask>> tasks_;
  bool poll_soon_ = false;
  bool reply_expected_ = false;
  // While set, the loop polls without sleeping: until then, or until the next packet from the server.
  std::optional<std::chrono::steady_clock::time_point> spin_until_;
  ChannelPtr probe_;
  std::uint64_t seen_packets_ = 0;
  int silent_intervals_ = 0;
  std::chrono::steady_clock::time_point next_probe_;
  std::chrono::steady_clock::time_point last_packet_;
  // Since when every task has waited for its consumer; nullopt while one does not.
  std::optional<std::chrono::steady_clock::time_point> held_since_;
};

}  // namespace tesmoro::commands
