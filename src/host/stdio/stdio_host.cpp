#include "host/stdio/stdio_host.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/uio.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include <openssl/evp.h>

#include "bridge/incoming_json.h"
#include "bridge/json.h"
#include "host/assets/asset_table.h"
#include "host/desktop/http_fetch.h"
#include "host/desktop/path_functions.h"
#include "wiring/dispatcher.h"

namespace tesmoro::host {

using bridge::Json;

namespace {
// Lines taken from the queues for one write, at most this many bytes (at least one line): small enough that a
// line queued meanwhile, an echo above all, is not held up long behind them.
constexpr std::size_t kWriteBatchBytes = 256 * 1024;
// A waiting credited message takes in the channel's next ones up to this size (a shell's turn is about as
// large already, so this joins small messages; a larger line would hold up an echo in the same way).
constexpr std::size_t kJoinedMessageBytes = 256 * 1024;
// What the pipe to the page is asked to hold (the unprivileged maximum): with the default 64 KiB a reader that
// keeps up still wakes the writer every 64 KiB.
constexpr int kPipeBytes = 1 << 20;
// Lines handed to one writev (each takes two pieces: the text and its line end).
constexpr std::size_t kLinesPerWrite = 512;
// At most this much of what others queued is written by a thread that sends a line, before it goes back to
// its own work (a pipe's worth: more rarely fits without waiting anyway).
constexpr std::size_t kSenderWriteBytes = std::size_t(kPipeBytes);

// The error reply's text for a line that cannot be served.
std::string unreadable(std::string_view why) { return "Unreadable message: " + std::string(why); }

void reduce(std::unordered_map<std::uint32_t, std::size_t>& counts, std::uint32_t id, std::size_t by) {
  auto it = counts.find(id);
  if (it != counts.end() && (it->second -= std::min(it->second, by)) == 0) counts.erase(it);
}
}  // namespace

StdioHost::StdioHost(std::FILE* in, std::FILE* out) : in_(in), out_(out) {
  struct stat st{};
  if (::fstat(::fileno(out_), &st) == 0) {
    if (S_ISFIFO(st.st_mode)) {
      out_kind_ = OutKind::pipe;
      ::fcntl(::fileno(out_), F_SETPIPE_SZ, kPipeBytes);  // a pipe that stays at its default still works
    } else if (S_ISSOCK(st.st_mode)) {
      out_kind_ = OutKind::socket;
    }
  }
  // Anything else (a terminal, a file) may make a write wait: every line goes through the writer.
  direct_ = out_kind_ != OutKind::other;
  writer_ = std::thread([this] { writer_loop(); });
}

StdioHost::~StdioHost() {
  {
    std::lock_guard<std::mutex> l(out_mutex_);
    stopping_ = true;
  }
  queued_cv_.notify_all();
  writer_.join();
}

void StdioHost::write_line(std::string line, std::optional<std::uint32_t> channel) {
  std::unique_lock<std::mutex> l(out_mutex_);
  submit(l, {std::move(line), channel}, std::nullopt);
}

void StdioHost::submit(std::unique_lock<std::mutex>& l, Line line, std::optional<std::uint32_t> credited_queue) {
  queue_locked(std::move(line), credited_queue);
  std::vector<std::function<void()>> due;
  const bool trim_was_due = trim_.due();
  // The sender writes when nobody else does: the line goes out at once (an echo above all: waking the writer
  // would cost it more than the write), and while stdout takes more without waiting, so does what others
  // queued, without waiting for the writer thread to be scheduled.
  if (direct_ && !writing_) write_queued_locked(l, kSenderWriteBytes, due);
  const bool left = pending_.size() > 0 || queues_.size() > 0 || stopping_;
  if (!left && !writing_) drained_cv_.notify_all();
  // The writer also trims after a burst that senders wrote without it: told when this write made a trim due.
  const bool tell = left || (!trim_was_due && trim_.due());
  l.unlock();
  if (tell) queued_cv_.notify_one();
  for (auto& wake : due) wake();
}

void StdioHost::queue_locked(Line line, std::optional<std::uint32_t> credited_queue) {
  if (line.channel) backlog_[*line.channel] += line.text.size() + 1;
  queues_.push(std::move(line), credited_queue);
}

void StdioHost::send_credited(std::uint32_t id, std::string delivery, std::size_t units) {
  std::unique_lock<std::mutex> l(out_mutex_);
  unacknowledged_[id] += units;
  Line* last = queues_.last_waiting(id);
  const std::size_t before = last ? last->text.size() : 0;
  if (last && last->credited && join_credited(last->text, delivery, id, kJoinedMessageBytes)) {
    backlog_[id] += last->text.size() - before;
    return;
  }
  submit(l, {std::move(delivery), id, true}, id);
}

void StdioHost::emit_event_after(std::uint32_t id, std::string name, std::string json_payload) {
  std::string line = "{\"t\":\"ev\",\"name\":" + bridge::write_json(Json(name)) + ",\"payload\":" + json_payload + "}";
  std::unique_lock<std::mutex> l(out_mutex_);
  // With nothing of the channel waiting, the common order already puts the event after its output.
  const auto queue = queues_.last_waiting(id) ? std::optional(id) : std::nullopt;
  submit(l, {std::move(line)}, queue);
}

std::size_t StdioHost::channel_unacknowledged(std::uint32_t id) const {
  std::lock_guard<std::mutex> l(out_mutex_);
  auto it = unacknowledged_.find(id);
  return it == unacknowledged_.end() ? 0 : it->second;
}

void StdioHost::release_channel(std::uint32_t id) {
  std::lock_guard<std::mutex> l(out_mutex_);
  unacknowledged_.erase(id);
  wakers_.drop(id);
}

bool StdioHost::wake_on_progress(std::uint32_t id, std::function<void()> wake) {
  std::lock_guard<std::mutex> l(out_mutex_);
  wakers_.arm(id, std::move(wake));
  return true;
}

ssize_t StdioHost::write_pending(bool wait) const {
  static const char kNewline = '\n';
  iovec pieces[2 * kLinesPerWrite];
  std::size_t count = 0;
  for (std::size_t i = 0; i < pending_.size() && i < kLinesPerWrite; ++i) {
    const std::string& text = pending_[i].text;
    const std::size_t skip = i == 0 ? pending_written_ : 0;
    if (skip < text.size()) pieces[count++] = {const_cast<char*>(text.data() + skip), text.size() - skip};
    pieces[count++] = {const_cast<char*>(&kNewline), 1};
  }
  const int fd = ::fileno(out_);
  for (;;) {
    ssize_t n;
    if (wait) {
      n = ::writev(fd, pieces, static_cast<int>(count));
    } else if (out_kind_ == OutKind::pipe) {
      n = ::pwritev2(fd, pieces, static_cast<int>(count), -1, RWF_NOWAIT);
    } else {
      msghdr message{};
      message.msg_iov = pieces;
      message.msg_iovlen = count;
      n = ::sendmsg(fd, &message, MSG_DONTWAIT);
    }
    if (n >= 0) return n;
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
    // Older kernels refuse a pipe write that may not wait.
    if (!wait && (errno == EOPNOTSUPP || errno == EINVAL || errno == ENOTSOCK)) return kCannotWriteWithoutWaiting;
    return kReaderGone;
  }
}

void StdioHost::written_locked(std::size_t bytes, std::vector<std::function<void()>>& due) {
  while (bytes > 0 && !pending_.empty()) {
    const Line& front = pending_.front();
    const std::size_t left = front.text.size() + 1 - pending_written_;
    if (bytes < left) {
      pending_written_ += bytes;
      return;
    }
    bytes -= left;
    pending_written_ = 0;
    if (front.channel) {
      reduce(backlog_, *front.channel, front.text.size() + 1);
      wakers_.take(*front.channel, due);
    }
    trim_.handed_on(front.text.size() + 1);
    pending_.pop_front();
  }
}

std::size_t StdioHost::pending_bytes() const {
  std::size_t n = 0;
  for (const Line& line : pending_) n += line.text.size() + 1;
  return n - pending_written_;
}

bool StdioHost::take_batch_locked() {
  if (!pending_.empty()) return true;
  std::vector<Line> batch;
  queues_.take(batch, kWriteBatchBytes, [](const Line& line) { return line.text.size() + 1; });
  for (Line& line : batch) pending_.push_back(std::move(line));
  return !pending_.empty();
}

bool StdioHost::write_queued_locked(std::unique_lock<std::mutex>& l, std::size_t budget,
                                    std::vector<std::function<void()>>& due) {
  writing_ = true;
  std::size_t sent = 0;
  bool took_all = true;
  while (sent < budget) {
    if (!take_batch_locked()) break;
    l.unlock();
    const ssize_t n = write_pending(false);
    l.lock();
    if (n == kCannotWriteWithoutWaiting) {
      direct_ = false;  // the writer thread writes everything from now on, waiting as it must
      took_all = false;
      break;
    }
    // What cannot reach a reader that is gone counts as written: it is dropped.
    const std::size_t bytes = n == kReaderGone ? pending_bytes() : static_cast<std::size_t>(n);
    if (bytes == 0) {
      took_all = false;
      break;
    }
    sent += bytes;
    written_locked(bytes, due);
    // Producers whose lines went out resume now, not once the whole round is through.
    if (!due.empty()) {
      l.unlock();
      for (auto& wake : due) wake();
      due.clear();
      l.lock();
    }
  }
  writing_ = false;
  return took_all;
}

void StdioHost::write_all_pending_locked(std::unique_lock<std::mutex>& l, std::vector<std::function<void()>>& due) {
  writing_ = true;
  take_batch_locked();
  while (!pending_.empty()) {
    l.unlock();
    ssize_t n = write_pending(true);
    // A stdout handed over in non-blocking mode takes nothing when full: wait for room rather than spin.
    if (n == 0) wait_until_writable();
    l.lock();
    written_locked(n < 0 ? pending_bytes() : static_cast<std::size_t>(n), due);
  }
  writing_ = false;
}

void StdioHost::wait_until_writable() const {
  pollfd p{::fileno(out_), POLLOUT, 0};
  while (::poll(&p, 1, -1) < 0 && errno == EINTR) {
  }
}

void StdioHost::writer_loop() {
  std::vector<std::function<void()>> due;
  bool polled = false;  // the last turn waited until stdout could be written
  std::unique_lock<std::mutex> l(out_mutex_);
  for (;;) {
    // A line being written by its sender holds the writer off until it is through.
    const auto woken = [&] { return !writing_ && (queues_.size() > 0 || !pending_.empty() || stopping_); };
    if (trim_.due()) {
      // Quiet means nothing handed on for a while, by this thread or by the senders, which do not wake it.
      const std::size_t seen = trim_.handed();
      if (!queued_cv_.wait_for(l, BurstTrim::kQuiet, woken)) {
        if (trim_.handed() != seen) continue;
        trim_.restart();
        l.unlock();
        BurstTrim::release();
        l.lock();
        continue;
      }
    }
    if (!woken()) polled = false;  // senders wrote meanwhile: the wait for room is over
    queued_cv_.wait(l, [&] { return woken() || trim_.due(); });
    if (!woken()) continue;  // a burst the senders wrote has ended: wait for quiet, then trim
    if (queues_.size() == 0 && pending_.empty()) return;
    bool full = false;
    if (!direct_) {
      write_all_pending_locked(l, due);
    } else if (!write_queued_locked(l, SIZE_MAX, due) && direct_) {
      // Right after stdout said it had room, it took nothing without waiting (its reader held it): waiting in
      // the write, not polling again, keeps this thread from spinning while the reader is held up.
      if (polled) write_all_pending_locked(l, due);
      else full = true;
    }
    polled = false;
    if (queues_.size() == 0 && pending_.empty()) drained_cv_.notify_all();
    l.unlock();
    for (auto& wake : due) wake();
    due.clear();
    // Stdout takes no more for now: wait until it does, without holding off a sender that finds room first.
    if (full) {
      wait_until_writable();
      polled = true;
    }
    l.lock();
  }
}

void StdioHost::flush() {
  std::unique_lock<std::mutex> l(out_mutex_);
  drained_cv_.wait(l, [&] { return queues_.size() == 0 && !writing_ && pending_.empty(); });
}

std::size_t StdioHost::channel_backlog(std::uint32_t id) const {
  std::lock_guard<std::mutex> l(out_mutex_);
  auto it = backlog_.find(id);
  return it == backlog_.end() ? 0 : it->second;
}

void StdioHost::send_channel(std::uint32_t id, std::string json_message) {
  write_line(channel_delivery_head(id) + json_message + "}", id);
}

void StdioHost::emit_event(std::string name, std::string json_payload) {
  write_line("{\"t\":\"ev\",\"name\":" + bridge::write_json(Json(name)) + ",\"payload\":" + json_payload + "}");
}

void StdioHost::refuse(const Json& message, const std::string& why) {
  const Json* id = message.is_object() && message.contains("id") ? &message["id"] : nullptr;
  const std::string id_text = id ? bridge::write_json(*id) : "null";
  const Json* kind = message.is_object() && message.contains("t") ? &message["t"] : nullptr;
  if (kind && *kind == "asset") {
    write_line("{\"t\":\"asset\",\"id\":" + id_text + ",\"status\":400,\"type\":\"text/plain\",\"b64\":\"\"}");
    return;
  }
  write_line("{\"t\":\"reply\",\"id\":" + id_text + ",\"err\":" + bridge::write_json(Json(why)) + "}");
}

void StdioHost::serve_asset(const std::string& id, const Json& msg) {
  // Served from the embedded file table, with the webview's fallbacks.
  auto served = msg.contains("path") && msg["path"].is_string()
                    ? assets::embedded_assets().serve(msg["path"].get<std::string>())
                    : std::nullopt;
  if (!served) {
    write_line("{\"t\":\"asset\",\"id\":" + id + ",\"status\":404,\"type\":\"text/plain\",\"b64\":\"\"}");
    return;
  }
  std::string b64(4 * ((served->bytes.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(b64.data()),
                          reinterpret_cast<const unsigned char*>(served->bytes.data()),
                          static_cast<int>(served->bytes.size()));
  b64.resize(static_cast<std::size_t>(n));
  write_line("{\"t\":\"asset\",\"id\":" + id + ",\"status\":200,\"type\":" +
             bridge::write_json(Json(std::string(served->content_type))) + ",\"b64\":\"" + b64 + "\"}");
}

void StdioHost::handle_line(App& app, std::string_view line) {
  auto parsed = bridge::parse_incoming_json(line);
  if (!parsed) return refuse(bridge::recover_top_level_scalars(line), unreadable(parsed.error()));
  Json msg = std::move(*parsed);
  if (!msg.is_object()) return refuse(msg, unreadable("not an object"));
  const std::string kind = msg.contains("t") && msg["t"].is_string() ? msg["t"].get<std::string>() : "";
  if (kind == "ack") return acknowledge(msg);
  if (!msg.contains("id")) return refuse(msg, unreadable("no id"));
  const std::string id = bridge::write_json(msg["id"]);
  if (kind == "asset") return serve_asset(id, msg);
  if (kind != "call") return refuse(msg, unreadable("unknown kind"));
  if (!msg.contains("cmd") || !msg["cmd"].is_string()) return refuse(msg, unreadable("no command name"));
  std::string command = msg["cmd"].get<std::string>();
  auto sink = [this, id](bridge::Answer a) {
    std::string body = a.resolved ? a.text : bridge::write_json(Json(a.text));
    write_line("{\"t\":\"reply\",\"id\":" + id + (a.resolved ? ",\"ok\":" : ",\"err\":") + body + "}");
  };
  // Moved, never copied: the dispatcher hands the same value on to the command.
  Json payload = msg.contains("payload") ? std::move(msg["payload"]) : Json::object();
  bridge::Call call{command, std::string(bridge::kMainWebview), bridge::Payload{std::move(payload)},
                    bridge::ReplyHandle(command, sink)};
  if (dispatch_http(call)) return;
  if (command == kResolveDirectory) return resolve_directory(call);
  if (!invoke_dispatch(app, call)) call.reply.reject(command_not_found(command));
}

void StdioHost::acknowledge(const Json& msg) {
  const bool readable = msg.contains("ch") && msg["ch"].is_number_unsigned() &&
                        msg["ch"].get<std::uint64_t>() <= UINT32_MAX && msg.contains("units") &&
                        msg["units"].is_number_unsigned();
  if (!readable) return refuse(msg, unreadable("an acknowledgement needs a channel id and a count of units"));
  const std::uint32_t id = msg["ch"].get<std::uint32_t>();
  std::vector<std::function<void()>> due;
  {
    std::lock_guard<std::mutex> l(out_mutex_);
    auto it = unacknowledged_.find(id);
    if (it == unacknowledged_.end()) return;  // a shell that has ended, or units never sent
    it->second -= std::min<std::size_t>(it->second, msg["units"].get<std::uint64_t>());
    wakers_.take(id, due);
  }
  for (auto& wake : due) wake();
}

bool StdioHost::dispatch_http(bridge::Call& call) {
  static constexpr std::string_view kPrefix = "plugin:http|";
  const std::string& name = call.command;
  if (!http_ || !name.starts_with(kPrefix)) return false;
  std::string_view function = std::string_view(name).substr(kPrefix.size());
  if (function == "fetch") http_->fetch(call);
  else if (function == "fetch_send") http_->fetch_send(call);
  else if (function == "fetch_read_body") http_->fetch_read_body(call);
  else if (function == "fetch_cancel") http_->fetch_cancel(call);
  else if (function == "fetch_cancel_body") http_->fetch_cancel_body(call);
  else return false;
  return true;
}

int StdioHost::serve(App& app, std::span<const std::string> http_scope) {
  http_ = std::make_unique<HttpFetcher>(app, http_scope);
  // getline, not fgets: a NUL byte in a line must not cut it short and join it to the next.
  char* buf = nullptr;
  std::size_t capacity = 0;
  for (;;) {
    const ssize_t n = ::getline(&buf, &capacity, in_);
    if (n < 0) break;
    std::string_view line(buf, static_cast<std::size_t>(n));
    if (line.ends_with('\n')) line.remove_suffix(1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (!line.empty()) handle_line(app, line);
  }
  std::free(buf);
  return 0;
}

std::expected<int, std::string> StdioLauncher::launch(App& app, HostConfiguration config) {
  static StdioHost host(stdin, stdout);
  app.attach_host(host);
  int status = host.serve(app, config.http_scope);
  host.flush();
  std::fflush(stdout);
  // Tasks still running end with the process, as when the window closes.
  std::_Exit(status);
}

}  // namespace tesmoro::host
