/*
 * Builds the error for a server's status answer, keeping the numeric code beside the text so
 * `is()` can still test it.
 */
#include "commands/sftp/protocol/sftp_error.h"

namespace tesmoro::commands {

static std::string status_name(std::uint32_t code) {
  // The code is the index, so the order must follow SftpStatus; 9 gives "Unknown status 9".
  static constexpr std::string_view kNames[] = {
      "Ok",     "Eof",         "No such file",    "Permission denied",    "Failure",
      "Bad message", "No connection", "Connection lost", "Operation unsupported",
  };
  if (code < std::size(kNames)) return std::string(kNames[code]);
  return "Unknown status " + std::to_string(code);
}

SftpError SftpError::from_status(std::uint32_t code, std::string_view message) {
  return {code, status_name(code) + ": " + std::string(message)};
}

}  // namespace tesmoro::commands
