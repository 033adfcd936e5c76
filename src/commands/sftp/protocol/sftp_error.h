#pragma once
// The SFTP error text: "{status name}: {server message}" for a status answer, else "I/O: {text}" (the channel
// failed), "Timeout", "Limit exceeded: {text}", "Unexpected packet", or the bare text of another protocol
// violation.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tesmoro::commands {

// SFTP version 3 status codes.
enum class SftpStatus : std::uint32_t {
  ok = 0,
  eof = 1,
  no_such_file = 2,
  permission_denied = 3,
  failure = 4,
  bad_message = 5,
  no_connection = 6,
  connection_lost = 7,
  op_unsupported = 8,
};

struct SftpError {
  std::optional<std::uint32_t> status;  // set when the server answered with a status
  std::string text;

  bool is(SftpStatus s) const { return status && *status == static_cast<std::uint32_t>(s); }

  static SftpError from_status(std::uint32_t code, std::string_view message);
  static SftpError io(std::string_view what) { return {std::nullopt, "I/O: " + std::string(what)}; }
  static SftpError timeout() { return {std::nullopt, "Timeout"}; }
  static SftpError limit(std::string_view what) { return {std::nullopt, "Limit exceeded: " + std::string(what)}; }
  static SftpError unexpected_packet() { return {std::nullopt, "Unexpected packet"}; }
  static SftpError protocol(std::string text) { return {std::nullopt, std::move(text)}; }
};

}  // namespace tesmoro::commands
