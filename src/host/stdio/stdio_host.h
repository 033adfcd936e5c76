#pragma once
// The headless host for end-to-end tests: the dispatcher spoken as JSON lines on stdin/stdout.
//   in:  {"t":"call","id":N,"cmd":TEXT,"payload":OBJECT}   {"t":"asset","id":N,"path":TEXT}
//   out: {"t":"reply","id":N,"ok":VALUE} | {"t":"reply","id":N,"err":TEXT}
//        {"t":"ch","id":K,"msg":VALUE}   {"t":"ev","name":TEXT,"payload":VALUE}
//        {"t":"asset","id":N,"status":CODE,"type":TEXT,"b64":TEXT}
// Calls run on the reading thread (synchronous commands) or as tasks, exactly as the dispatcher says.

#include <cstdio>
#include <mutex>

#include "lib/run.h"

namespace tesmoro::host {

class StdioHost final : public Host {
 public:
  StdioHost(std::FILE* in, std::FILE* out) : in_(in), out_(out) {}
  void send_channel(std::uint32_t id, std::string json_message) override;
  void emit_event(std::string name, std::string json_payload) override;
  // Serves lines until the input ends; returns 0.
  int serve(App& app);

 private:
  void write_line(const std::string& line);
  void handle_line(App& app, const std::string& line);
  std::FILE* in_;
  std::FILE* out_;
  std::mutex out_mutex_;
};

class StdioLauncher final : public HostLauncher {
 public:
  std::expected<int, std::string> launch(App& app, HostConfiguration config) override;
};

}  // namespace tesmoro::host
