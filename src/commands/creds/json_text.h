#pragma once
// JSON as stored text: reading a stored value and writing one, with the JSON library's failure texts.

#include <expected>
#include <string>
#include <string_view>

#include "bridge/json.h"

namespace tesmoro::commands {

enum class JsonLayout {
  compact,  // no spaces or line breaks
  pretty,   // two spaces per level, a line feed between members, ": " after a name
};

// Members in ascending byte order of their names, standard escapes, UTF-8 left as it is. Fails (never replaces)
// on a text that is not UTF-8, with the writer's description.
[[nodiscard]] std::expected<std::string, std::string> write_json_text(const bridge::Json& value, JsonLayout layout);

// One JSON value of any kind; the error is the reader's description with its line and column.
[[nodiscard]] std::expected<bridge::Json, std::string> parse_json_text(std::string_view text);

}  // namespace tesmoro::commands
