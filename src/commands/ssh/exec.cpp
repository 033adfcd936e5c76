#include "commands/ssh/exec.h"

#include <atomic>
#include <chrono>

#include "bridge/json.h"
#include "commands/pty/local_command.h"
#include "commands/ssh/transport/channel_events.h"

namespace tesmoro::commands {

namespace {

// After a time-out: how long the command gets to end on TERM before KILL follows. OpenSSH keeps the channel,
// and one of the connection's MaxSessions slots, until the process has ended, so a command left running would
// hold its slot for as long as it runs.
constexpr auto kTermGrace = std::chrono::seconds(2);

class ExecTask final : public ChannelTask {
 public:
  ExecTask(std::string command, std::function<void(ExecOutput)> done, std::shared_ptr<std::atomic<bool>> abandoned)
      : command_(std::move(command)), done_(std::move(done)), abandoned_(std::move(abandoned)) {
    events_.on_data = [this](const char* data, std::size_t len, bool is_stderr) {
      std::string& into = is_stderr ? stderr_ : stdout_;
      // Whole reads are kept while the stream is below its cap; the rest is consumed and dropped so the
      // window keeps moving and the command can run to its end.
      if (into.size() < kExecStreamCap) into.append(data, len);
      return len;
    };
  }

  bool step(LoopContext& loop) override {
    if (abandoned_ && abandoned_->load() && stage_ != Stage::stopping) {
      // Only a started command has a process to stop; before that the channel's close is all there is.
      if (stage_ != Stage::collecting || channel_closed()) return false;
      (void)ssh_channel_request_send_signal(channel_.get(), "TERM");
      stage_ = Stage::stopping;
      stop_sent_ = std::chrono::steady_clock::now();
    }
    switch (stage_) {
      case Stage::opening: {
        std::string error;
        int rc = advance_channel_open(loop, channel_, events_, error);
        if (rc == SSH_AGAIN) return true;
        if (rc != SSH_OK) return fail(error);
        stage_ = Stage::requesting;
        [[fallthrough]];
      }
      case Stage::requesting: {
        int rc = ssh_channel_request_exec(channel_.get(), command_.c_str());
        if (rc == SSH_AGAIN) return true;
        if (rc != SSH_OK) return fail(session_error_text(loop.session(), "Exec request failed"));
        // Nothing is ever written to the command's input: its end comes at once, so a command that reads its
        // input (cat, a prompt) ends instead of waiting for the time-out.
        (void)ssh_channel_send_eof(channel_.get());
        stage_ = Stage::collecting;
        [[fallthrough]];
      }
      case Stage::collecting:
        // The exit status may follow end-of-file; only the status (with all data in) or the close ends it.
        if (channel_closed() || (events_.exit_status_seen && events_.eof)) {
          finish_output();
          return false;
        }
        return true;
      case Stage::stopping:
        // A server that ignores the signal request still gets the close once the grace has passed.
        if (channel_closed()) return false;
        if (std::chrono::steady_clock::now() - stop_sent_ < kTermGrace) return true;
        (void)ssh_channel_request_send_signal(channel_.get(), "KILL");
        return false;
    }
    return true;
  }

  void connection_ended(const std::string& reason) override {
    // What arrived before the connection ended is the answer.
    if (stage_ == Stage::collecting) finish_output();
    else report(ExecOutput::failed(reason));
  }

 private:
  // stopping: abandoned after a time-out, the command is being ended (TERM, then KILL and the close).
  enum class Stage { opening, requesting, collecting, stopping };

  bool channel_closed() { return events_.closed || ssh_channel_is_closed(channel_.get()); }

  bool fail(std::string text) {
    report(ExecOutput::failed(std::move(text)));
    return false;
  }
  void finish_output() {
    report(ExecOutput{std::nullopt, bridge::utf8_lossy(stdout_), bridge::utf8_lossy(stderr_),
                      static_cast<std::int32_t>(events_.exit_status)});
  }
  void report(ExecOutput out) {
    if (reported_ || (abandoned_ && abandoned_->load())) return;
    reported_ = true;
    if (done_) done_(std::move(out));
  }

  std::string command_;
  std::function<void(ExecOutput)> done_;
  std::shared_ptr<std::atomic<bool>> abandoned_;
  Stage stage_ = Stage::opening;
  ChannelEvents events_;
  ChannelPtr channel_;  // declared after events_: freed first, while the callbacks still exist
  std::string stdout_, stderr_;
  bool reported_ = false;
  std::chrono::steady_clock::time_point stop_sent_;
};

}  // namespace

std::unique_ptr<ChannelTask> make_exec_task(std::string command, std::function<void(ExecOutput)> done,
                                            std::shared_ptr<std::atomic<bool>> abandoned) {
  return std::make_unique<ExecTask>(std::move(command), std::move(done), std::move(abandoned));
}

ExecOutput exec_with_timeout(const std::shared_ptr<SshConnection>& connection, const std::string& command,
                             std::uint64_t timeout_ms) {
  auto result = std::make_shared<std::promise<ExecOutput>>();
  auto answer = result->get_future();
  auto abandoned = std::make_shared<std::atomic<bool>>(false);
  connection->add_task(make_exec_task(
      command, [result](ExecOutput out) { result->set_value(std::move(out)); }, abandoned));
  const auto deadline = runtime::Deadline::after(std::chrono::milliseconds(std::min(timeout_ms, kLongestWaitMs)));
  {
    runtime::BlockingScope blocking;
    if (answer.wait_until(*deadline.when()) == std::future_status::ready) return answer.get();
  }
  // The task sees the flag on its next turn and ends the command without answering.
  abandoned->store(true);
  connection->wake();
  return ExecOutput::failed(exec_timed_out_text(timeout_ms));
}

ExecOutput exec_on_session(SshState& state, const ExecArgs& args, std::uint64_t default_timeout_ms) {
  const std::uint64_t timeout_ms = args.timeoutMs.value_or(default_timeout_ms);
  std::shared_ptr<SshConnection> connection;
  {
    auto sessions = state.sessions.lock();
    auto it = sessions->find(args.sessionId);
    if (it == sessions->end()) return ExecOutput::failed("Not connected");
    connection = it->second.connection;
  }
  // The exec request and /bin/sh -c both take a C string: a NUL would silently run a shorter command.
  if (args.command.find('\0') != std::string::npos) return ExecOutput::failed("Command contains a NUL character");
  if (connection) return exec_with_timeout(connection, args.command, timeout_ms);
  return run_local_command(args.command, timeout_ms);
}

ExecOutput ssh_exec(SshState& state, const ExecArgs& args) { return exec_on_session(state, args, kExecDefaultTimeoutMs); }

}  // namespace tesmoro::commands
