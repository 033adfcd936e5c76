#pragma once
// sftp_list: one directory of the session's host, flat and unsorted, as {"files": [...]} or {"error"}.

#include <optional>
#include <string>

#include "bridge/argument_reader.h"
#include "commands/sftp/sftp_state.h"

namespace tesmoro::commands {

struct ListArgs {
  std::string sessionId;
  std::optional<std::string> remotePath;  // "/" when not given
};

bridge::Json sftp_list(SftpState& state, const ListArgs& args);

// One listing entry {name, size, type}. A name that is not valid UTF-8 is sent with each bad sequence replaced
// and marked "nameUnreadable": true, as the replaced name names no file: the panel offers it no action.
bridge::Json listing_item(std::string_view name, std::uint64_t size, std::string_view type);

}  // namespace tesmoro::commands

template <>
struct tesmoro::bridge::RecordDef<tesmoro::commands::ListArgs> {
  using T = tesmoro::commands::ListArgs;
  static constexpr std::string_view name = "ListArgs";
  static constexpr auto fields = std::make_tuple(field("sessionId", &T::sessionId), field("remotePath", &T::remotePath));
};
