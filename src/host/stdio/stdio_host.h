#pragma once
// The headless host for end-to-end tests: the dispatcher spoken as JSON lines on stdin/stdout.
//   in:  {"t":"call","id":N,"cmd":TEXT,"payload":OBJECT}   {"t":"asset","id":N,"path":TEXT}
//   out: {"t":"reply","id":N,"ok":VALUE} | {"t":"reply","id":N,"err":TEXT}
//        {"t":"ch","id":K,"msg":VALUE}   {"t":"ev","name":TEXT,"payload":VALUE}
//        {"t":"asset","id":N,"status":CODE,"type":TEXT,"b64":TEXT}
//   in:  {"t":"ack","ch":K,"units":N}   the page consumed N units of channel K's credited output (no answer)
// Every other line gets an answer: one that cannot be read or served is answered {"t":"reply","id":N,"err":TEXT}
// (an asset request with status 400), with the id when one can be read and null otherwise.
// Calls run on the reading thread (synchronous commands) or as tasks, exactly as the dispatcher says.
// Output lines are queued and written by a writer thread of their own, in batches, so a slow reader of stdout
// never blocks the thread that sends (a connection's owner thread above all); the bytes of each channel still
// queued are its backlog. A small line sent while nothing is queued or being written is written at once by the
// thread that sends it, without waiting (a pipe or socket that cannot take it all leaves the rest to the writer,
// ahead of anything queued meanwhile): waking the writer would cost a typed character's echo more than the
// write. Replies, events and plain channel messages keep one order; each channel's credited output has a queue
// of its own, and the writer takes from every queue in turn, small messages first, so an echo on one shell is
// written next however much the others have queued. Credited messages of a channel queued back to back are joined into one while
// they wait.
// The page's "plugin:http|…" host calls go to the desktop host's own HTTP fetcher, so a page served through
// this host fetches along the same path, with the same texts; every other host function is unknown here.

#include <sys/types.h>

#include <condition_variable>
#include <cstdio>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "bridge/call.h"
#include "bridge/json.h"
#include "host/desktop/delivery_queues.h"
#include "wiring/run.h"

namespace tesmoro::host {

class HttpFetcher;

class StdioHost final : public Host {
 public:
  StdioHost(std::FILE* in, std::FILE* out);
  ~StdioHost() override;
  void send_channel(std::uint32_t id, std::string json_message) override;
  void emit_event(std::string name, std::string json_payload) override;
  std::size_t channel_backlog(std::uint32_t id) const override;
  void send_credited(std::uint32_t id, std::string delivery, std::size_t units) override;
  void emit_event_after(std::uint32_t id, std::string name, std::string json_payload) override;
  std::size_t channel_unacknowledged(std::uint32_t id) const override;
  void release_channel(std::uint32_t id) override;
  bool wake_on_progress(std::uint32_t id, std::function<void()> wake) override;
  // Serves lines until the input ends; returns 0. HTTP host functions are allowed on `http_scope`.
  int serve(App& app, std::span<const std::string> http_scope);
  // Waits until every queued line has been written.
  void flush();

 private:
  // One output line, without its line end.
  struct Line {
    std::string text;
    std::optional<std::uint32_t> channel;  // whose backlog it counts in
    bool credited = false;
  };
  // How stdout can be written without waiting.
  enum class OutKind { other, pipe, socket };
  void write_line(std::string line, std::optional<std::uint32_t> channel = std::nullopt);
  // Writes `line` at once when that is allowed, or queues it (on channel `credited_queue`'s queue when given);
  // takes `l` locked and returns with it released and the writer told.
  void submit(std::unique_lock<std::mutex>& l, Line line, std::optional<std::uint32_t> credited_queue);
  void queue_locked(Line line, std::optional<std::uint32_t> credited_queue);
  // Writes as much of `text` and its line end as stdout takes without waiting; the bytes written, 0 when it
  // takes nothing now, -1 when stdout cannot be written that way at all.
  ssize_t write_without_waiting(std::string_view text) const;
  void write_batch(const std::vector<Line>& batch);
  void writer_loop();
  void acknowledge(const bridge::Json& message);
  void handle_line(App& app, std::string_view line);
  void serve_asset(const std::string& id, const bridge::Json& msg);
  // Answers a message that cannot be served, by its id when it has one, so no caller waits for ever.
  void refuse(const bridge::Json& message, const std::string& why);
  bool dispatch_http(bridge::Call& call);
  std::unique_ptr<HttpFetcher> http_;
  std::FILE* in_;
  std::FILE* out_;
  OutKind out_kind_ = OutKind::other;
  mutable std::mutex out_mutex_;
  std::condition_variable queued_cv_;
  std::condition_variable drained_cv_;
  DeliveryQueues<Line> queues_;
  BurstTrim trim_;  // writer thread only
  std::unordered_map<std::uint32_t, std::size_t> backlog_;
  std::unordered_map<std::uint32_t, std::size_t> unacknowledged_;
  ProgressWakers wakers_;
  bool writing_ = false;  // a batch or a line sent at once is being written: nobody else writes meanwhile
  bool direct_ = true;    // lines may be written by the threads that send them
  // The unwritten end of a line sent at once; the writer writes it before anything queued.
  std::optional<Line> rest_;
  bool stopping_ = false;
  std::thread writer_;
};

class StdioLauncher final : public HostLauncher {
 public:
  std::expected<int, std::string> launch(App& app, HostConfiguration config) override;
};

}  // namespace tesmoro::host
