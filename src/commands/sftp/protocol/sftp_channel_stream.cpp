#include "commands/sftp/protocol/sftp_channel_stream.h"

#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <optional>
#include <utility>

#include "commands/ssh/transport/channel_events.h"

namespace tesmoro::commands {

namespace {

constexpr const char* kSubsystem = "sftp";
// Bytes a server may send before the client has started reading (it should send none before INIT).
constexpr std::size_t kMaxEarlyBytes = 256 * 1024;
// The receive window we keep open: a 20 ms round trip at 400 MB/s.
constexpr std::uint32_t kReceiveWindow = 8 * 1024 * 1024;
// Queued requests joined into one channel write up to this size (small requests then share a packet; a large
// WRITE goes alone, its data not copied again).
constexpr std::size_t kJoinedWriteBytes = 32 * 1024;
// How long closing waits for the owner thread to let the channel go.
constexpr auto kCloseWait = std::chrono::seconds(5);

// What the stream (any thread) and its channel task (the owner thread) share.
struct Shared {
  // Outgoing side; the client's own bound on requests in flight bounds the queue.
  std::mutex m;
  std::deque<std::string> outgoing;
  bool close_requested = false;
  std::optional<std::string> ended;  // why the channel ended, once it has
  std::function<void()> wake;

  // Incoming side: held while a callback runs, so close() returns only once none is running.
  std::mutex deliver_m;
  ByteStream::Receiver* receiver = nullptr;
  std::string early;
  bool end_delivered = false;

  std::promise<std::optional<std::string>> ready;  // nullopt: the subsystem runs; else the failure text
  std::condition_variable task_gone_cv;
  bool task_gone = false;  // under m: the task has released its channel

  void deliver(std::string_view bytes) {
    std::lock_guard<std::mutex> l(deliver_m);
    if (receiver) receiver->on_bytes(bytes);
    else if (early.size() + bytes.size() <= kMaxEarlyBytes) early.append(bytes);
  }
  void end(const std::string& reason) {
    {
      std::lock_guard<std::mutex> l(m);
      if (!ended) ended = reason;
    }
    std::lock_guard<std::mutex> l(deliver_m);
    if (receiver && !end_delivered) receiver->on_end(reason);
    end_delivered = true;
  }
};

class SftpChannelTask final : public ChannelTask {
 public:
  ~SftpChannelTask() override {
    channel_.reset();
    std::lock_guard<std::mutex> l(shared_->m);
    shared_->task_gone = true;
    shared_->task_gone_cv.notify_all();
  }

  explicit SftpChannelTask(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {
    events_.on_data = [this](const char* data, std::size_t len, bool is_stderr) {
      if (!is_stderr) shared_->deliver(std::string_view(data, len));
      received_since_grow_ += len;
      return len;
    };
  }

  bool step(LoopContext& loop) override {
    switch (stage_) {
      case Stage::opening: {
        std::string error;
        const int rc = advance_channel_open(loop, channel_, events_, error);
        if (rc == SSH_AGAIN) return !close_requested();
        if (rc != SSH_OK) return fail(error);
        stage_ = Stage::requesting;
        [[fallthrough]];
      }
      case Stage::requesting: {
        const int rc = ssh_channel_request_subsystem(channel_.get(), kSubsystem);
        if (rc == SSH_AGAIN) return !close_requested();
        if (rc != SSH_OK) return fail(session_error_text(loop.session(), "Subsystem request failed"));
        tell_ready(std::nullopt);
        stage_ = Stage::running;
        [[fallthrough]];
      }
      case Stage::running:
        return run(loop);
    }
    return true;
  }

  void connection_ended(const std::string& reason) override {
    tell_ready(reason);
    shared_->end(reason);
  }

 private:
  enum class Stage { opening, requesting, running };

  bool close_requested() {
    std::lock_guard<std::mutex> l(shared_->m);
    return shared_->close_requested;
  }

  bool fail(std::string text) {
    tell_ready(text);
    shared_->end(text);
    return false;
  }

  void tell_ready(std::optional<std::string> failure) {
    if (ready_told_) return;
    ready_told_ = true;
    shared_->ready.set_value(std::move(failure));
  }

  bool run(LoopContext& loop) {
    if (close_requested()) return false;  // the channel is closed when the task is destroyed
    // libssh refills a channel's receive window to 1.28 MB only once it falls under half of that, which caps a
    // download at about 0.64 MB per round trip; a read asking for more grows the window to what it asks.
    // Our data callback takes every byte, so nothing is ever buffered for the read to copy. The window is
    // grown once half of it has been used, not on every turn that received something: each grow is a packet
    // of its own, and the read polls the socket besides.
    if (received_since_grow_ >= kReceiveWindow / 2) {
      received_since_grow_ = 0;
      char none[1];
      (void)ssh_channel_read_timeout(channel_.get(), none, kReceiveWindow, 0, 0);
    }
    // Writes go out as far as the peer's window allows; the rest waits for its window adjust, which wakes us.
    // Requests queued meanwhile go out joined, in one channel write and so as few packets as they fit in.
    for (;;) {
      if (current_offset_ == current_.size()) {
        std::lock_guard<std::mutex> l(shared_->m);
        if (shared_->outgoing.empty()) break;
        current_ = std::move(shared_->outgoing.front());
        shared_->outgoing.pop_front();
        current_offset_ = 0;
        while (!shared_->outgoing.empty() && current_.size() + shared_->outgoing.front().size() <= kJoinedWriteBytes) {
          current_ += shared_->outgoing.front();
          shared_->outgoing.pop_front();
        }
      }
      const std::uint32_t window = ssh_channel_window_size(channel_.get());
      if (window == 0) break;
      const std::size_t want = std::min<std::size_t>(current_.size() - current_offset_, window);
      const int n = ssh_channel_write(channel_.get(), current_.data() + current_offset_,
                                      static_cast<std::uint32_t>(want));
      if (n == SSH_ERROR) return fail(session_error_text(loop.session(), "Channel write failed"));
      if (n == 0) break;
      current_offset_ += static_cast<std::size_t>(n);
    }
    if (events_.eof || events_.closed || ssh_channel_is_closed(channel_.get())) {
      shared_->end("the server closed the SFTP channel");
      return false;
    }
    return true;
  }

  std::shared_ptr<Shared> shared_;
  Stage stage_ = Stage::opening;
  bool ready_told_ = false;
  ChannelEvents events_;
  ChannelPtr channel_;  // declared after events_: freed first, while the callbacks still exist
  std::string current_;
  std::size_t current_offset_ = 0;
  // Bytes taken in since the window was last grown; the first turn grows it from libssh's initial size.
  std::size_t received_since_grow_ = kReceiveWindow;
};

class SftpChannelStream final : public ByteStream {
 public:
  explicit SftpChannelStream(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
  ~SftpChannelStream() override { close(); }

  void start(Receiver& receiver) override {
    std::lock_guard<std::mutex> l(shared_->deliver_m);
    shared_->receiver = &receiver;
    if (!shared_->early.empty()) receiver.on_bytes(std::exchange(shared_->early, {}));
    std::optional<std::string> ended;
    {
      std::lock_guard<std::mutex> lm(shared_->m);
      ended = shared_->ended;
    }
    if (ended && !shared_->end_delivered) {
      shared_->end_delivered = true;
      receiver.on_end(*ended);
    }
  }

  std::expected<void, std::string> write(std::string bytes) override {
    {
      std::lock_guard<std::mutex> l(shared_->m);
      if (shared_->ended) return std::unexpected(*shared_->ended);
      if (shared_->close_requested) return std::unexpected(std::string("the SFTP channel is closed"));
      shared_->outgoing.push_back(std::move(bytes));
    }
    shared_->wake();
    return {};
  }

  void close() override {
    {
      std::lock_guard<std::mutex> l(shared_->deliver_m);
      shared_->receiver = nullptr;
    }
    {
      std::lock_guard<std::mutex> l(shared_->m);
      if (shared_->close_requested) return;
      shared_->close_requested = true;
    }
    shared_->wake();
    // Waits for the owner thread to close and free the channel, so that a disconnect asked for next finds no
    // channel of ours left to tear down with the session.
    std::unique_lock<std::mutex> l(shared_->m);
    runtime::wait_until(shared_->task_gone_cv, l, runtime::Deadline::after(kCloseWait),
                        [&] { return shared_->task_gone || shared_->ended.has_value(); });
  }

 private:
  std::shared_ptr<Shared> shared_;
};

}  // namespace

std::expected<std::unique_ptr<ByteStream>, std::string> open_sftp_stream(
    const std::shared_ptr<SshConnection>& connection, const runtime::Deadline& deadline) {
  auto shared = std::make_shared<Shared>();
  shared->wake = connection->waker();
  auto ready = shared->ready.get_future();
  auto stream = std::make_unique<SftpChannelStream>(shared);
  connection->add_task(std::make_unique<SftpChannelTask>(shared));
  runtime::BlockingScope blocking;
  if (ready.wait_until(*deadline.when()) != std::future_status::ready)
    return std::unexpected(std::string("Timed out opening the SFTP channel"));
  if (auto failure = ready.get()) return std::unexpected(*failure);
  return stream;
}

}  // namespace tesmoro::commands
