// Call parsing: a message from outside read as the hosts read it (nesting limit, recovery of an unreadable
// message's scalars), then its payload read into the argument records of real commands.

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "bridge/argument_reader.h"
#include "bridge/incoming_json.h"
#include "commands/sftp/sftp_file_ops.h"
#include "commands/sftp/sftp_list.h"
#include "commands/sftp/sftp_transfers.h"
#include "commands/ssh/exec.h"
#include "commands/ssh/session_commands.h"
#include "commands/ssh/shell_commands.h"

using namespace tesmoro;
using bridge::Json;

namespace {

// Reply texts go to the page as JSON strings: they must be valid UTF-8 whatever the payload held.
void check_text(const std::string& text) {
  if (bridge::utf8_lossy(text) != text) std::abort();
}

template <class T>
void read_as(const bridge::Payload& payload, std::string_view key) {
  auto got = bridge::read_command_argument<T>("fuzz", key, payload);
  if (!got) check_text(got.error());
}

int depth_of(const Json& v) {
  int deepest = 0;
  if (v.is_structured())
    for (const auto& e : v) deepest = std::max(deepest, depth_of(e));
  return v.is_structured() ? deepest + 1 : 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const Json members = bridge::recover_top_level_scalars(text);
  if (!members.is_object()) std::abort();
  for (const auto& m : members) if (m.is_structured()) std::abort();
  auto parsed = bridge::parse_incoming_json(text);
  if (!parsed) {
    check_text(parsed.error());
    return 0;
  }
  if (depth_of(*parsed) > bridge::kMaxJsonDepth) std::abort();
  // What was read writes out as text that reads back as the same value.
  auto again = bridge::parse_incoming_json(bridge::write_json(*parsed));
  if (!again || *again != *parsed) std::abort();
  const bridge::Payload payload{std::move(*parsed)};
  read_as<commands::ConnectArgs>(payload, "args");
  read_as<commands::ShellArgs>(payload, "args");
  read_as<commands::ExecArgs>(payload, "args");
  read_as<commands::DownloadArgs>(payload, "args");
  read_as<commands::ListArgs>(payload, "args");
  read_as<commands::MoveArgs>(payload, "args");
  read_as<bridge::ChannelRef>(payload, "onData");
  read_as<std::uint16_t>(payload, "cols");
  read_as<std::optional<std::uint64_t>>(payload, "timeoutMs");
  read_as<double>(payload, "x");
  read_as<Json>(payload, "payload");
  auto params = bridge::read_params(std::string_view("fuzz"), payload, bridge::Param<std::string>{"sessionId"},
                                    bridge::Param<bool>{"visible"});
  if (!params) check_text(params.error());
  return 0;
}
