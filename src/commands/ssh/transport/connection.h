#pragma once
// One live SSH connection and the thread that owns it.
//
// libssh sessions are not thread-safe, so every libssh call of a connection is made by its owner thread. The
// owner runs a loop: it drains posted work (woken through an eventfd), gives every channel task one turn, runs
// keep-alive, the idle limit and the host-key re-check after rekeys, then waits in ssh_event_dopoll for the
// socket or the eventfd. Shells, command executions, the home probe and SFTP sessions are ChannelTasks on
// that loop; a task that cannot hand its output on (a slow page) stops reading its own channel, so the SSH
// window closes for that channel alone and the connection and its other channels go on. While every task
// waits so, the loop waits for the eventfd alone for a while (ChannelTask::waits_for_consumer).
//
// Other threads reach the loop only through SshConnection::post / add_task / run, and wait for results on
// futures (marked as blocking for the task pool).
//
// A new kind of channel user (an SFTP client, say) is a ChannelTask:
//   class SftpTask : public ChannelTask {
//     bool step(LoopContext& loop) override {
//       // advance_channel_open (channel_events.h) until SSH_OK, then ssh_channel_request_subsystem(ch, "sftp")
//       // until it stops answering SSH_AGAIN; then each turn: take queued requests (a queue whose notify is
//       // connection->waker()), ssh_channel_write what fits, ssh_channel_read_nonblocking what arrived, and
//       // complete the callers' promises. Return false when done.
//     }
//     void connection_ended(const std::string& reason) override { /* fail every pending request */ }
//   };
//   connection->add_task(std::make_unique<SftpTask>(...));
// Blocking libssh calls are never made on the loop: the session is in non-blocking mode.

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>

#include "runtime/blocking.h"
#include "runtime/deadline.h"
#include "runtime/owner_threads.h"

// libssh's handle types, declared as libssh.h declares them, so that only the files that call libssh include it.
struct ssh_session_struct;
struct ssh_channel_struct;
struct ssh_channel_callbacks_struct;
typedef struct ssh_session_struct* ssh_session;
typedef struct ssh_channel_struct* ssh_channel;

namespace tesmoro::commands {

struct ChannelDeleter {
  // The callbacks registered on the channel (ChannelEvents::attach), taken off before the channel is freed.
  ssh_channel_callbacks_struct* callbacks = nullptr;
  void operator()(ssh_channel c) const;
};
// Owns a libssh channel; free it on the owner thread only.
using ChannelPtr = std::unique_ptr<ssh_channel_struct, ChannelDeleter>;

class ChannelTask;

// What a task may use of the loop, on the owner thread.
class LoopContext {
 public:
  virtual ~LoopContext() = default;
  virtual ssh_session session() = 0;
  // The turn that follows comes within a few milliseconds even without socket activity (a task waiting for
  // its consumer to catch up calls this on each turn it is paused).
  virtual void poll_soon() = 0;
  // Typed input has just gone out. Its echo usually comes back within a fraction of a millisecond, so the
  // loop polls without sleeping until the next packet arrives or kReplySpin passes: waking a sleeping thread
  // costs tens of microseconds on a loaded or virtual machine, a large share of a keystroke's round trip.
  virtual void reply_expected() = 0;
  // Adds a task to the loop; its first turn comes in this or the next turn of the loop.
  virtual void adopt(std::unique_ptr<ChannelTask> task) = 0;
};

// A user of the connection served on the owner thread: a shell, an execution, the home probe, an SFTP client.
// Channel lifetime: libssh keeps a freed channel until the server's CLOSE arrives and calls its callbacks until
// then, so a task registers channel callbacks only through ChannelEvents::attach, whose ChannelPtr takes them
// off before it frees the channel.
class ChannelTask {
 public:
  virtual ~ChannelTask() = default;
  // One turn: read what has arrived, write what is pending, advance the channel's state. Never blocks.
  // Returns false when the task is done; it is then destroyed on the owner thread.
  virtual bool step(LoopContext& loop) = 0;
  // The connection has ended (`reason` is its error text); the task finishes and is destroyed right after.
  // Also called without a loop (on any thread) for a task handed to a connection that had already ended:
  // it must then touch no libssh object.
  virtual void connection_ended(const std::string& reason) = 0;
  // True while the task reads nothing until its consumer catches up (a shell whose page is behind). While every
  // task of the loop says so, the loop leaves the socket unread as well, so what the server may still send
  // waits in the kernel: taken in, it would stay in libssh's channel buffers, which grow to a whole window
  // (1.25 MB) and never shrink.
  virtual bool waits_for_consumer() const { return false; }
};

// Opens a session channel without blocking: call again on later turns while it answers SSH_AGAIN.
// Returns SSH_OK, SSH_AGAIN or SSH_ERROR (the session's error text then says why).
int open_session_channel(ssh_channel channel);

// The libssh error text of the session, or `fallback` when it has none.
std::string session_error_text(ssh_session session, const char* fallback = "SSH connection error");

class ConnectionLoop;

struct ConnectParams {
  std::string host;
  std::uint16_t port = 22;
  std::string username;
  std::string auth_type;
  std::optional<std::string> password;
  std::optional<std::string> private_key_path;
  std::optional<std::string> passphrase;
  std::uint64_t keepalive_interval = 10;  // seconds; 0 counts as 1
};

// A shared handle to one authenticated connection. The connection ends when disconnect() is asked, when the
// server or the network ends it, at the keep-alive or idle limit, or when the last handle is released.
class SshConnection {
 public:
  // Connects and authenticates (connect.cpp). Blocks the calling task until the connection is ready or failed.
  [[nodiscard]] static std::expected<std::shared_ptr<SshConnection>, std::string> open(const ConnectParams& params,
                                                                                      runtime::OwnerThreads& owners);

  explicit SshConnection(std::shared_ptr<ConnectionLoop> loop) : loop_(std::move(loop)) {}
  ~SshConnection();
  SshConnection(const SshConnection&) = delete;
  SshConnection& operator=(const SshConnection&) = delete;

  // Runs `job` on the owner thread with the loop's context, or with nullptr when the connection has ended
  // (then possibly at once on the calling thread; the job must touch no libssh object). Never blocks.
  void post(std::move_only_function<void(LoopContext*)> job) const;

  // Hands a task to the loop; a connection that has ended gets connection_ended() instead. Never blocks.
  void add_task(std::unique_ptr<ChannelTask> task) const;

  // Runs `fn` on the owner thread and waits for its result until the deadline; nullopt on time-out. When the
  // connection has ended, `fn` gets nullptr.
  template <class R>
  std::optional<R> run(std::move_only_function<R(LoopContext*)> fn,
                       runtime::Deadline deadline = runtime::Deadline::never()) const;

  // Sends SSH_MSG_DISCONNECT (by application, empty description) and ends the connection. Returns once the
  // request is queued for the owner thread.
  void disconnect() const;

  // The text the connection ended with; nullopt while it lives.
  std::optional<std::string> end_reason() const;

  // Wakes the owner thread (from any thread), e.g. when a queue a task reads has new items.
  void wake() const;
  // A waker that stays safe to call after the connection is gone.
  std::function<void()> waker() const;

 private:
  std::shared_ptr<ConnectionLoop> loop_;
};

template <class R>
std::optional<R> SshConnection::run(std::move_only_function<R(LoopContext*)> fn, runtime::Deadline deadline) const {
  auto promise = std::make_shared<std::promise<R>>();
  std::future<R> result = promise->get_future();
  post([promise, fn = std::move(fn)](LoopContext* loop) mutable { promise->set_value(fn(loop)); });
  runtime::BlockingScope blocking;
  if (deadline.is_never()) return result.get();
  if (result.wait_until(*deadline.when()) != std::future_status::ready) return std::nullopt;
  return result.get();
}

}  // namespace tesmoro::commands
