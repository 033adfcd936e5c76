#pragma once
// The headless host for end-to-end tests: the dispatcher spoken as JSON lines on stdin/stdout.
//   in:  {"t":"call","id":N,"cmd":TEXT,"payload":OBJECT}   {"t":"asset","id":N,"path":TEXT}
//   out: {"t":"reply","id":N,"ok":VALUE} | {"t":"reply","id":N,"err":TEXT}
//        {"t":"ch","id":K,"msg":VALUE}   {"t":"ev","name":TEXT,"payload":VALUE}
//        {"t":"asset","id":N,"status":CODE,"type":TEXT,"b64":TEXT}
// Every line gets an answer: one that cannot be read or served is answered {"t":"reply","id":N,"err":TEXT}
// (an asset request with status 400), with the id when one can be read and null otherwise.
// Calls run on the reading thread (synchronous commands) or as tasks, exactly as the dispatcher says.
// Output lines are queued and written by a writer thread of their own, in order and in batches, so a slow
// reader of stdout never blocks the thread that sends (a connection's owner thread above all); the bytes of
// each channel still queued are its backlog.
// The page's "plugin:http|…" host calls go to the desktop host's own HTTP fetcher, so a page served through
// this host fetches along the same path, with the same texts; every other host function is unknown here.

#include <condition_variable>
#include <cstdio>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>

#include "bridge/call.h"
#include "bridge/json.h"
#include "lib/run.h"

namespace tesmoro::host {

class HttpFetcher;

class StdioHost final : public Host {
 public:
  StdioHost(std::FILE* in, std::FILE* out);
  ~StdioHost() override;
  void send_channel(std::uint32_t id, std::string json_message) override;
  void emit_event(std::string name, std::string json_payload) override;
  std::size_t channel_backlog(std::uint32_t id) const override;
  // Serves lines until the input ends; returns 0. HTTP host functions are allowed on `http_scope`.
  int serve(App& app, std::span<const std::string> http_scope);
  // Waits until every queued line has been written.
  void flush();

 private:
  struct Line {
    std::string text;
    std::optional<std::uint32_t> channel;
  };
  void write_line(std::string line, std::optional<std::uint32_t> channel = std::nullopt);
  void writer_loop();
  void handle_line(App& app, std::string_view line);
  void serve_asset(const std::string& id, const bridge::Json& msg);
  // Answers a message that cannot be served, by its id when it has one, so no caller waits for ever.
  void refuse(const bridge::Json& message, const std::string& why);
  bool dispatch_http(bridge::Call& call);
  std::unique_ptr<HttpFetcher> http_;
  std::FILE* in_;
  std::FILE* out_;
  mutable std::mutex out_mutex_;
  std::condition_variable queued_cv_;
  std::condition_variable drained_cv_;
  std::deque<Line> queue_;
  std::unordered_map<std::uint32_t, std::size_t> backlog_;
  bool writing_ = false;
  bool stopping_ = false;
  std::thread writer_;
};

class StdioLauncher final : public HostLauncher {
 public:
  std::expected<int, std::string> launch(App& app, HostConfiguration config) override;
};

}  // namespace tesmoro::host
