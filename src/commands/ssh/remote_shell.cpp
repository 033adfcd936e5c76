#include "commands/ssh/remote_shell.h"

#include "commands/ssh/transport/channel_events.h"
#include "commands/shell/output_scanner.h"
#include "commands/ssh/working_dir.h"
#include "commands/shell/shell_output.h"

namespace tesmoro::commands {

namespace {

// Bytes of one stream sent as one message: larger ones mean fewer messages for the page, smaller ones keep
// other channels and typed input from waiting.
constexpr std::size_t kTurnReadBytes = 256 * 1024;
constexpr std::size_t kReadPiece = 65536;
// Extra read rounds in one turn for data that arrived during the reads.
constexpr int kReadRounds = 3;

class RemoteShell final : public ChannelTask {
 public:
  RemoteShell(RemoteShellStart start, ShellReceiver commands)
      : start_(std::move(start)), commands_(std::move(commands)),
        output_(*start_.app, start_.channel, start_.session_id, start_.cwd, start_.home) {
    output_.set_waker(start_.connection->waker());
    // Consumes nothing (the reads take the data); only notes that a packet landed in libssh's buffers. Taken in
    // by another channel's read, it would sit there with the socket drained, so the loop is asked back soon.
    events_.on_data = [this](const char*, std::size_t, bool) -> std::size_t {
      data_arrived_ = true;
      if (!reading_ && !paused_ && loop_) loop_->poll_soon();
      return 0;
    };
  }

  bool step(LoopContext& loop) override {
    switch (stage_) {
      case Stage::opening: {
        std::string error;
        int rc = advance_channel_open(loop, channel_, events_, error);
        if (rc == SSH_AGAIN) return true;
        if (rc != SSH_OK) return failed_to_start(error);
        stage_ = Stage::pty;
        [[fallthrough]];
      }
      case Stage::pty: {
        int rc = ssh_channel_request_pty_size(channel_.get(), start_.term.c_str(), start_.size.cols, start_.size.rows);
        if (rc == SSH_AGAIN) return true;
        if (rc != SSH_OK && !refused_by_server(loop))
          return failed_to_start(session_error_text(loop.session(), "PTY request failed"));
        stage_ = Stage::exec;
        [[fallthrough]];
      }
      case Stage::exec: {
        int rc = ssh_channel_request_exec(channel_.get(), start_.start_command.c_str());
        if (rc == SSH_AGAIN) return true;
        if (rc != SSH_OK && !refused_by_server(loop))
          return failed_to_start(session_error_text(loop.session(), "Exec request failed"));
        stage_ = Stage::running;
        loop.adopt(make_home_probe(start_.home));
        auto started = std::move(start_.started);
        started({});
        [[fallthrough]];
      }
      case Stage::running:
        return pump(loop);
    }
    return true;
  }

  void connection_ended(const std::string& reason) override {
    if (stage_ != Stage::running) {
      if (start_.started) std::exchange(start_.started, nullptr)(std::unexpected(reason));
      output_.closed_silently();
      return;
    }
    output_.closed();
  }

  bool waits_for_consumer() const override { return stage_ == Stage::running && paused_; }

 private:
  enum class Stage { opening, pty, exec, running };

  // libssh always asks for the server's answer to the terminal and start requests and fails them on a refusal.
  // A refusal does not stop the shell: without a terminal (a server that permits none) the start command still
  // runs, and a refused start command leaves a channel that the server ends.
  static bool refused_by_server(LoopContext& loop) {
    return ssh_get_error_code(loop.session()) == SSH_REQUEST_DENIED && ssh_is_connected(loop.session());
  }

  bool failed_to_start(std::string text) {
    std::exchange(start_.started, nullptr)(std::unexpected(std::move(text)));
    output_.closed_silently();
    return false;
  }

  // Serves queued commands, then output; false once the shell has ended.
  bool pump(LoopContext& loop) {
    while (auto command = commands_.try_pop()) {
      if (std::holds_alternative<ShellCommand::Close>(command->message)) return end();
      if (auto* data = std::get_if<ShellCommand::Data>(&command->message)) pending_input_ += data->text;
      if (auto* resize = std::get_if<ShellCommand::Resize>(&command->message))
        ssh_channel_change_pty_size(channel_.get(), resize->cols, resize->rows);
    }
    if (commands_.finished()) return end();
    if (write_input()) loop.reply_expected();
    loop_ = &loop;
    paused_ = !output_.ready();
    if (paused_) {
      // The page's progress wakes the loop; a host that cannot tell is asked again shortly.
      if (!output_.woken_on_progress()) loop.poll_soon();
      return true;
    }
    // Each read also takes in whatever packets wait on the socket, so the stderr read can leave new stdout
    // data in libssh's buffer with the socket drained: nothing would wake the loop for it until its longest
    // sleep. Read again while a round took in new data; a channel that keeps getting more yields the loop.
    bool got_any = false;
    reading_ = true;
    for (int round = 0;; ++round) {
      data_arrived_ = false;
      bool got_out = read_stream(false);
      bool got_err = read_stream(true);
      got_any = got_any || got_out || got_err;
      if (!data_arrived_) break;
      // Past its credit the shell waits for the page; what came in stays for the turn it is woken for.
      if (!output_.ready()) {
        paused_ = true;
        if (!output_.woken_on_progress()) loop.poll_soon();
        break;
      }
      if (round == kReadRounds) {
        loop.poll_soon();
        break;
      }
    }
    reading_ = false;
    if (!got_any && (events_.eof || events_.closed || events_.exit_status_seen || ssh_channel_is_closed(channel_.get())))
      return end();
    return true;
  }

  bool write_input() {
    if (pending_input_.empty()) return false;
    int n = ssh_channel_write(channel_.get(), pending_input_.data(), static_cast<std::uint32_t>(pending_input_.size()));
    if (n > 0) pending_input_.erase(0, static_cast<std::size_t>(n));
    // A failed write drops nothing silently here: the channel is ending and the pump will see it.
    if (n < 0) pending_input_.clear();
    return n > 0;
  }

  // Reads everything libssh holds of one stream, handed on in messages of up to kTurnReadBytes. All of it,
  // even once the page has fallen behind, because every read opens the channel's window again, however much
  // libssh still holds: a shell that stopped reading part-way let the server add a window on top of what was
  // left, turn after turn, and libssh's buffer grew to 8 MiB a channel during a burst (it never gives memory
  // back). Drained at every read, it holds at most one window (1.25 MB); the page's credit is overshot by no
  // more than that.
  bool read_stream(bool is_stderr) {
    bool got_any = false;
    char buf[kReadPiece];
    for (;;) {
      batch_.clear();
      while (batch_.size() < kTurnReadBytes) {
        int n = ssh_channel_read_nonblocking(channel_.get(), buf, sizeof buf, is_stderr ? 1 : 0);
        if (n <= 0) break;
        batch_.append(buf, static_cast<std::size_t>(n));
      }
      if (batch_.empty()) break;
      got_any = true;
      if (is_stderr) output_.stderr_chunk(batch_);
      else output_.stdout_chunk(batch_);
      if (batch_.size() < kTurnReadBytes) break;
    }
    // A burst's staging buffer is not kept by a shell that has gone quiet.
    if (batch_.size() < kReadPiece && batch_.capacity() > 2 * kReadPiece) batch_ = std::string();
    return got_any;
  }

  bool end() {
    ssh_channel_send_eof(channel_.get());
    output_.closed();
    return false;
  }

  RemoteShellStart start_;
  ShellReceiver commands_;
  ShellOutput output_;
  Stage stage_ = Stage::opening;
  ChannelEvents events_;
  ChannelPtr channel_;  // after events_: freed first
  std::string pending_input_;
  std::string batch_;
  bool data_arrived_ = false;
  bool reading_ = false;
  bool paused_ = false;
  LoopContext* loop_ = nullptr;  // the owner thread's loop, known from the first turn
};

}  // namespace

std::unique_ptr<ChannelTask> make_remote_shell(RemoteShellStart start, ShellReceiver commands) {
  return std::make_unique<RemoteShell>(std::move(start), std::move(commands));
}

}  // namespace tesmoro::commands
