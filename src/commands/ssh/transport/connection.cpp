#include "commands/ssh/transport/connection.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>

#include "commands/ssh/transport/connection_loop.h"

namespace tesmoro::commands {

void ChannelDeleter::operator()(ssh_channel c) const {
  if (callbacks) ssh_remove_channel_callbacks(c, callbacks);
  ssh_channel_free(c);
}

namespace {
// Keep-alive probes without an answer before the connection counts as dead (the fourth silent interval ends it).
constexpr int kKeepaliveLimit = 3;
// The connection ends after this long without a packet from the server.
constexpr auto kIdleLimit = std::chrono::seconds(3600);
// Longest sleep of one turn, so the idle limit and the keep-alive are looked at without socket activity.
constexpr int kMaxPollMs = 1000;
// Sleep of a turn while a task waits for its consumer (a page draining its channel).
constexpr int kPausedPollMs = 5;
// How long the loop stays awake for the answer to typed input: about a loaded server's echo. What it costs is
// bounded by the typing: input that draws no answer (a password) keeps one thread busy this long per keystroke.
constexpr auto kReplySpin = std::chrono::microseconds(2000);
// Before the goodbye: how long the server must stay silent, and how long to wait for that at most.
constexpr int kFarewellQuietMs = 50;
constexpr int kFarewellQuietLimitMs = 1000;
// Longest time the socket is left unread for tasks that wait for their consumers. The server's own keep-alive
// requests wait unanswered meanwhile (servers that send them commonly allow three, 15 s or more apart); past
// this a stalled page's shell lets the socket be read again, and what the server sends lands in libssh's buffer.
constexpr auto kConsumerHoldLimit = std::chrono::seconds(5);

using Clock = std::chrono::steady_clock;
}  // namespace

int open_session_channel(ssh_channel channel) { return ssh_channel_open_session(channel); }

std::string session_error_text(ssh_session session, const char* fallback) {
  const char* text = session ? ssh_get_error(session) : nullptr;
  if (!text || !*text) return fallback;
  return text;
}

std::optional<HostKey> current_host_key(ssh_session session) {
  ssh_key key = nullptr;
  if (ssh_get_server_publickey(session, &key) != SSH_OK || !key) return std::nullopt;
  char* b64 = nullptr;
  std::optional<HostKey> out;
  if (ssh_pki_export_pubkey_base64(key, &b64) == SSH_OK && b64) {
    const char* type = ssh_key_type_to_char(ssh_key_type(key));
    out = HostKey{type ? type : "unknown", b64};
  }
  ssh_string_free_char(b64);
  ssh_key_free(key);
  return out;
}

// ---- SshConnection ----

SshConnection::~SshConnection() { loop_->request_stop(); }

void SshConnection::post(std::move_only_function<void(LoopContext*)> job) const { loop_->post(std::move(job)); }

void SshConnection::add_task(std::unique_ptr<ChannelTask> task) const {
  struct Holder {
    std::unique_ptr<ChannelTask> task;
  };
  auto holder = std::make_shared<Holder>(Holder{std::move(task)});
  post([holder, loop = loop_](LoopContext* ctx) mutable {
    if (ctx) ctx->adopt(std::move(holder->task));
    else holder->task->connection_ended(loop->end_reason().value_or("Connection closed"));
  });
}

void SshConnection::disconnect() const { loop_->request_disconnect(); }

std::optional<std::string> SshConnection::end_reason() const { return loop_->end_reason(); }

void SshConnection::wake() const { loop_->wake(); }

std::function<void()> SshConnection::waker() const {
  return [weak = std::weak_ptr<ConnectionLoop>(loop_)] {
    if (auto loop = weak.lock()) loop->wake();
  };
}

// ---- ConnectionLoop ----

ConnectionLoop::ConnectionLoop() { wake_fd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC); }

ConnectionLoop::~ConnectionLoop() {
  if (wake_fd_ >= 0) close(wake_fd_);
}

void ConnectionLoop::wake() {
  woken_.store(true, std::memory_order_release);
  std::uint64_t one = 1;
  [[maybe_unused]] auto n = write(wake_fd_, &one, sizeof one);
}

void ConnectionLoop::post(std::move_only_function<void(LoopContext*)> job) {
  {
    std::lock_guard<std::mutex> l(m_);
    if (!ended_) {
      jobs_.push_back(std::move(job));
      job = nullptr;
    }
  }
  if (job) {
    job(nullptr);
    return;
  }
  wake();
}

void ConnectionLoop::request_stop() {
  {
    std::lock_guard<std::mutex> l(m_);
    stop_ = true;
  }
  wake();
}

bool ConnectionLoop::stop_requested() {
  std::lock_guard<std::mutex> l(m_);
  return stop_;
}

void ConnectionLoop::request_disconnect() {
  {
    std::lock_guard<std::mutex> l(m_);
    disconnect_ = true;
  }
  wake();
}

std::optional<std::string> ConnectionLoop::end_reason() {
  std::lock_guard<std::mutex> l(m_);
  return ended_;
}

void ConnectionLoop::end_before_start(const std::string& reason) {
  std::deque<std::move_only_function<void(LoopContext*)>> left;
  {
    std::lock_guard<std::mutex> l(m_);
    ended_ = reason;
    left.swap(jobs_);
  }
  for (auto& job : left) job(nullptr);
}

bool ConnectionLoop::jobs_pending() {
  std::lock_guard<std::mutex> l(m_);
  return !jobs_.empty();
}

void ConnectionLoop::run_jobs() {
  std::deque<std::move_only_function<void(LoopContext*)>> batch;
  {
    std::lock_guard<std::mutex> l(m_);
    batch.swap(jobs_);
  }
  for (auto& job : batch) job(this);
}

void ConnectionLoop::step_tasks() {
  for (std::size_t i = 0; i < tasks_.size();) {
    if (tasks_[i]->step(*this)) {
      ++i;
      continue;
    }
    tasks_.erase(tasks_.begin() + static_cast<std::ptrdiff_t>(i));
  }
}

int ConnectionLoop::poll_timeout_ms() const {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(next_probe_ - Clock::now()).count() + 1;
  int ms = static_cast<int>(std::clamp<long long>(left, 0, kMaxPollMs));
  if (poll_soon_) ms = std::min(ms, kPausedPollMs);
  return ms;
}

static int drain_wake_fd(socket_t fd, int, void*) {
  std::uint64_t count = 0;
  while (read(fd, &count, sizeof count) > 0) {
  }
  return 0;
}

bool ConnectionLoop::all_wait_for_consumers() const {
  return !tasks_.empty() &&
         std::all_of(tasks_.begin(), tasks_.end(), [](const auto& task) { return task->waits_for_consumer(); });
}

void ConnectionLoop::wait_for_wake(int timeout_ms) {
  pollfd p{wake_fd_, POLLIN, 0};
  if (poll(&p, 1, timeout_ms) > 0) drain_wake_fd(wake_fd_, 0, nullptr);
}

void ConnectionLoop::serve(LiveSession live) {
  session_ = live.session.get();
  event_ = ssh_event_new();
  ssh_event_add_session(event_, session_);
  ssh_event_add_fd(event_, wake_fd_, POLLIN, drain_wake_fd, nullptr);
  probe_.reset();
  seen_packets_ = live.received->in_packets;
  last_packet_ = Clock::now();
  next_probe_ = last_packet_ + live.keepalive;

  std::string reason;
  // ssh_disconnect frees every channel of the session, so it runs only after the tasks have released theirs.
  enum class Farewell { none, disconnect, silent } farewell = Farewell::none;
  for (;;) {
    run_jobs();
    bool stop, disconnect;
    {
      std::lock_guard<std::mutex> l(m_);
      stop = stop_;
      disconnect = disconnect_;
    }
    // A disconnect asked for wins over the stop that follows when its caller drops the last handle at once,
    // so the server is still told goodbye.
    if (disconnect) {
      farewell = Farewell::disconnect;
      reason = "Disconnected";
      break;
    }
    if (stop) {
      reason = "Connection closed";
      break;
    }
    if (!ssh_is_connected(session_)) {
      reason = session_error_text(session_, "Connection closed by the server");
      break;
    }
    poll_soon_ = false;
    step_tasks();
    // Held back by its own consumers, the connection is not silent: no probe, no keep-alive or idle count.
    auto now = Clock::now();
    if (!all_wait_for_consumers()) held_since_.reset();
    else if (!held_since_) held_since_ = now;
    const bool held = held_since_ && now - *held_since_ < kConsumerHoldLimit;
    if (held) {
      last_packet_ = now;
      silent_intervals_ = 0;
      next_probe_ = now + live.keepalive;
    }

    // Packets from the server reset the keep-alive count; every new packet may also have finished a rekey,
    // whose host key libssh does not compare with the accepted one.
    if (live.received->in_packets != seen_packets_) {
      seen_packets_ = live.received->in_packets;
      last_packet_ = now;
      silent_intervals_ = 0;
      next_probe_ = now + live.keepalive;
      spin_until_.reset();  // the answer to typed input, or something else: the wait for it is over either way
      auto key = current_host_key(session_);
      if (key && *key != live.host_key) {
        reason = host_key_mismatch_text(live.host, live.port);
        farewell = Farewell::disconnect;
        break;
      }
    }
    if (probe_ && open_session_channel(probe_.get()) != SSH_AGAIN) probe_.reset();
    if (now >= next_probe_) {
      if (++silent_intervals_ > kKeepaliveLimit) {
        reason = "Keep-alive timed out: the server stopped answering";
        farewell = Farewell::silent;
        break;
      }
      if (!probe_) {
        probe_.reset(ssh_channel_new(session_));
        if (probe_ && open_session_channel(probe_.get()) != SSH_AGAIN) probe_.reset();
      }
      next_probe_ = now + live.keepalive;
    }
    if (now - last_packet_ >= kIdleLimit) {
      reason = "Connection closed after an hour without activity";
      farewell = Farewell::disconnect;
      break;
    }

    if (reply_expected_) {
      reply_expected_ = false;
      spin_until_ = now + kReplySpin;
    } else if (spin_until_ && now >= *spin_until_) {
      spin_until_.reset();
    }

    bool woken = woken_.exchange(false, std::memory_order_acq_rel);
    int timeout = (woken || spin_until_ || jobs_pending()) ? 0 : poll_timeout_ms();
    if (held) wait_for_wake(timeout);
    else ssh_event_dopoll(event_, timeout);
  }
  finish(reason);
  if (farewell == Farewell::disconnect) {
    // Reason "by application", empty description.
    ssh_session_set_disconnect_message(session_, "");
    take_last_answers(live);
    ssh_disconnect(session_);
  } else if (farewell == Farewell::silent) {
    ssh_silent_disconnect(session_);
  }
  ssh_event_remove_fd(event_, wake_fd_);
  ssh_event_remove_session(event_, session_);
  ssh_event_free(event_);
  event_ = nullptr;
  session_ = nullptr;
  // `live` goes last: the session is freed after every channel of it.
}

void ConnectionLoop::take_last_answers(LiveSession& live) {
  // The closes of the channels just freed draw answers from the server (their own closes, exit statuses).
  // Closing the socket with those unread makes the kernel reset the connection instead of ending it, and the
  // server may then drop the disconnect message unread: take them in until the server falls quiet.
  const auto until = Clock::now() + std::chrono::milliseconds(kFarewellQuietLimitMs);
  auto seen = live.received->in_packets;
  while (Clock::now() < until && ssh_is_connected(session_)) {
    ssh_event_dopoll(event_, kFarewellQuietMs);
    if (live.received->in_packets == seen) return;
    seen = live.received->in_packets;
  }
}

void ConnectionLoop::finish(const std::string& reason) {
  {
    std::lock_guard<std::mutex> l(m_);
    ended_ = reason;
  }
  for (auto& task : tasks_) task->connection_ended(reason);
  tasks_.clear();
  probe_.reset();
  std::deque<std::move_only_function<void(LoopContext*)>> left;
  {
    std::lock_guard<std::mutex> l(m_);
    left.swap(jobs_);
  }
  for (auto& job : left) job(nullptr);
}

}  // namespace tesmoro::commands
