/*
 * Converts between JSON values and text, turning the library's exceptions into error strings so
 * that callers handle only std::expected.
 */
#include "commands/creds/json_text.h"

namespace tesmoro::commands {

// The library prefixes its messages with an identifier such as "[json.exception.parse_error.101] ", which
// means nothing to a reader of the failure text.
static std::string without_exception_id(const char* what) {
  std::string_view text(what);
  if (text.starts_with("[json.exception.")) {
    // "[json.exception.parse_error.101] parse error" becomes "parse error"; without a closing "] "
    // the message stays whole.
    auto end = text.find("] ");
    if (end != std::string_view::npos) text.remove_prefix(end + 2);
  }
  return std::string(text);
}

std::expected<std::string, std::string> write_json_text(const bridge::Json& value, JsonLayout layout) {
  try {
    switch (layout) {
      case JsonLayout::compact:
        // Indent -1 puts everything on one line; strict makes malformed UTF-8 throw, which the
        // catch below reports.
        return value.dump(-1, ' ', false, bridge::Json::error_handler_t::strict);
      case JsonLayout::pretty:
        return value.dump(2, ' ', false, bridge::Json::error_handler_t::strict);
    }
  } catch (const bridge::Json::exception& e) {
    return std::unexpected(without_exception_id(e.what()));
  }
  // Reached only when `layout` holds a value outside the enumerators.
  return std::unexpected(std::string("unknown layout"));
}

std::expected<bridge::Json, std::string> parse_json_text(std::string_view text) {
  try {
    return bridge::Json::parse(text);
  } catch (const bridge::Json::exception& e) {
    return std::unexpected(without_exception_id(e.what()));
  }
}

}  // namespace tesmoro::commands
