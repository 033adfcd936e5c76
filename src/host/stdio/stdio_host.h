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
// Output lines are queued, and a slow reader of stdout never blocks the thread that sends (a connection's owner
// thread above all); the bytes of each channel still queued are its backlog. On a pipe or socket the thread
// that sends a line writes it, and what others queued, while stdout takes them without waiting and nobody else
// writes; the writer thread of its own only waits for room when stdout is full (on a terminal or file it writes
// everything, waiting as it must). So a typed character's echo goes out at once, and when many shells stream,
// whichever thread runs next refills the pipe instead of one thread that must first be scheduled. Replies,
// events and plain channel messages keep one order; each channel's credited output has a queue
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
  // Queues `line` (on channel `credited_queue`'s queue when given) and, when nobody is writing, writes what
  // stdout takes without waiting; takes `l` locked and returns with it released and the writer told.
  void submit(std::unique_lock<std::mutex>& l, Line line, std::optional<std::uint32_t> credited_queue);
  void queue_locked(Line line, std::optional<std::uint32_t> credited_queue);
  // What write_pending returns besides a count of bytes.
  static constexpr ssize_t kCannotWriteWithoutWaiting = -1;
  static constexpr ssize_t kReaderGone = -2;
  // Writes the pending lines (their first from pending_written_ on) with one call: the bytes written (0 when
  // stdout takes nothing without waiting), or one of the two codes above. By the writing thread, unlocked.
  ssize_t write_pending(bool wait) const;
  // Counts `bytes` of the pending lines as written: lines through are dropped from pending_ and their
  // channels' backlogs, and wake their producers (the wakers go to `due`, called once the lock is released).
  void written_locked(std::size_t bytes, std::vector<std::function<void()>>& due);
  std::size_t pending_bytes() const;
  // Moves the next batch from the queues into pending_ when it is empty; false when nothing is left to write.
  bool take_batch_locked();
  // As the writing thread, writes pending and then queued lines while stdout takes them without waiting, up to
  // about `budget` bytes; false when stdout took no more (or cannot be written so) with lines left.
  bool write_queued_locked(std::unique_lock<std::mutex>& l, std::size_t budget, std::vector<std::function<void()>>& due);
  // The writer thread's way when lines cannot be written without waiting: one batch, waiting until it is through.
  void write_all_pending_locked(std::unique_lock<std::mutex>& l, std::vector<std::function<void()>>& due);
  void wait_until_writable() const;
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
  BurstTrim trim_;  // counted by whoever writes, with the lock
  std::unordered_map<std::uint32_t, std::size_t> backlog_;
  std::unordered_map<std::uint32_t, std::size_t> unacknowledged_;
  ProgressWakers wakers_;
  bool writing_ = false;  // some thread is writing: nobody else writes meanwhile
  bool direct_ = true;    // stdout can be written without waiting, so the threads that send lines write them too
  // Lines taken from the queues, in the order they go out; only the writing thread changes it, with the lock.
  std::deque<Line> pending_;
  std::size_t pending_written_ = 0;  // bytes of pending_.front() (with its line end) already written
  bool stopping_ = false;
  std::thread writer_;
};

class StdioLauncher final : public HostLauncher {
 public:
  std::expected<int, std::string> launch(App& app, HostConfiguration config) override;
};

}  // namespace tesmoro::host
