#include "host/stdio/stdio_host.h"

#include <fcntl.h>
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
// Lines written with one write when they are queued together, at most this many bytes (at least one line):
// small enough that a line queued meanwhile, an echo above all, is not held up long; a line queued during a
// write waits for all of it to pass through the pipe, which a busy reader drains at some 100 MB/s.
constexpr std::size_t kWriteBatchBytes = 256 * 1024;
// A waiting credited message takes in the channel's next ones up to this size (a shell's turn is about as
// large already, so this joins small messages; a larger line would hold up an echo in the same way).
constexpr std::size_t kJoinedMessageBytes = 256 * 1024;
// What the pipe to the page is asked to hold (the unprivileged maximum): with the default 64 KiB a reader that
// keeps up still wakes the writer every 64 KiB.
constexpr int kPipeBytes = 1 << 20;
// Lines handed to one writev (each takes two pieces: the text and its line end).
constexpr std::size_t kLinesPerWrite = 512;
// Lines up to this size are written by the thread that sends them when nothing else is queued or being written:
// an echo or a screenful, not a burst, which the writer takes off the sender's hands.
constexpr std::size_t kDirectWriteBytes = 16 * 1024;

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

ssize_t StdioHost::write_without_waiting(std::string_view text) const {
  static const char kNewline = '\n';
  iovec pieces[2] = {{const_cast<char*>(text.data()), text.size()}, {const_cast<char*>(&kNewline), 1}};
  const int fd = ::fileno(out_);
  for (;;) {
    ssize_t n;
    if (out_kind_ == OutKind::pipe) {
      n = ::pwritev2(fd, pieces, 2, -1, RWF_NOWAIT);
    } else {
      msghdr message{};
      message.msg_iov = pieces;
      message.msg_iovlen = 2;
      n = ::sendmsg(fd, &message, MSG_DONTWAIT);
    }
    if (n >= 0) return n;
    if (errno == EINTR) continue;
    // Older kernels refuse a pipe write that may not wait; a reader that is gone is the writer's to find.
    return errno == EOPNOTSUPP || errno == EINVAL || errno == ENOTSOCK ? -1 : 0;
  }
}

void StdioHost::submit(std::unique_lock<std::mutex>& l, Line line, std::optional<std::uint32_t> credited_queue) {
  if (!direct_ || writing_ || rest_ || queues_.size() > 0 || line.text.size() >= kDirectWriteBytes) {
    queue_locked(std::move(line), credited_queue);
    l.unlock();
    queued_cv_.notify_one();
    return;
  }
  writing_ = true;
  l.unlock();
  const ssize_t n = write_without_waiting(line.text);
  l.lock();
  writing_ = false;
  if (n < 0) direct_ = false;
  const std::size_t written = n > 0 ? static_cast<std::size_t>(n) : 0;
  std::vector<std::function<void()>> due;
  if (written <= line.text.size()) {
    // What did not fit goes out before whatever was queued while it was being written.
    line.text.erase(0, written);
    if (line.channel) backlog_[*line.channel] += line.text.size() + 1;
    rest_ = std::move(line);
  } else if (line.channel) {
    wakers_.take(*line.channel, due);
  }
  const bool left = rest_ || queues_.size() > 0 || stopping_;
  if (!left) drained_cv_.notify_all();
  l.unlock();
  if (left) queued_cv_.notify_one();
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

void StdioHost::write_batch(const std::vector<Line>& batch) {
  static const char kNewline = '\n';
  const int fd = ::fileno(out_);
  std::vector<iovec> pieces;
  pieces.reserve(2 * std::min(batch.size(), kLinesPerWrite));
  for (std::size_t first = 0; first < batch.size(); first += kLinesPerWrite) {
    pieces.clear();
    for (std::size_t i = first; i < std::min(batch.size(), first + kLinesPerWrite); ++i) {
      pieces.push_back({const_cast<char*>(batch[i].text.data()), batch[i].text.size()});
      pieces.push_back({const_cast<char*>(&kNewline), 1});
    }
    std::size_t at = 0;
    while (at < pieces.size()) {
      const ssize_t n = ::writev(fd, pieces.data() + at, static_cast<int>(pieces.size() - at));
      if (n < 0) {
        if (errno == EINTR) continue;
        return;  // the reader is gone: nothing more can reach it
      }
      for (std::size_t left = static_cast<std::size_t>(n); left > 0;) {
        iovec& piece = pieces[at];
        const std::size_t step = std::min(left, piece.iov_len);
        piece.iov_base = static_cast<char*>(piece.iov_base) + step;
        piece.iov_len -= step;
        left -= step;
        if (piece.iov_len == 0) ++at;
      }
      while (at < pieces.size() && pieces[at].iov_len == 0) ++at;
    }
  }
}

void StdioHost::writer_loop() {
  std::vector<Line> batch;
  std::vector<std::pair<std::uint32_t, std::size_t>> written;
  std::vector<std::function<void()>> due;
  std::unique_lock<std::mutex> l(out_mutex_);
  for (;;) {
    // A line written at once by its sender holds the writer off until it is through.
    const auto woken = [&] { return !writing_ && (queues_.size() > 0 || rest_ || stopping_); };
    if (trim_.due() && !queued_cv_.wait_for(l, BurstTrim::kQuiet, woken)) {
      l.unlock();
      trim_.trim();
      l.lock();
      continue;
    }
    queued_cv_.wait(l, woken);
    if (queues_.size() == 0 && !rest_) return;
    if (rest_) {
      batch.push_back(std::move(*rest_));
      rest_.reset();
    }
    queues_.take(batch, kWriteBatchBytes, [](const Line& line) { return line.text.size() + 1; });
    writing_ = true;
    l.unlock();
    write_batch(batch);
    written.clear();
    for (const Line& line : batch)
      if (line.channel) written.emplace_back(*line.channel, line.text.size() + 1);
    batch.clear();
    l.lock();
    writing_ = false;
    for (auto [id, n] : written) {
      reduce(backlog_, id, n);
      trim_.handed_on(n);
      wakers_.take(id, due);
    }
    if (queues_.size() == 0 && !rest_) drained_cv_.notify_all();
    if (due.empty()) continue;
    l.unlock();
    for (auto& wake : due) wake();
    due.clear();
    l.lock();
  }
}

void StdioHost::flush() {
  std::unique_lock<std::mutex> l(out_mutex_);
  drained_cv_.wait(l, [&] { return queues_.size() == 0 && !writing_ && !rest_; });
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
