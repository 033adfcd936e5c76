#pragma once
// A map of texts to texts in its JSON form: one compact object whose members, in ascending byte order of their
// names, all hold strings. The secret store's plaintext and the AI key map are kept this way.

#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace tesmoro::commands {

using StringMap = std::map<std::string, std::string>;

// The map a text holds: a whole JSON object of string members, white space allowed around tokens; a name given
// twice keeps its later value. nullopt for invalid JSON, any other value, or a member that is not a string.
[[nodiscard]] std::optional<StringMap> parse_string_map(std::string_view text);

// The compact text; the error is the JSON writer's (a text that is not UTF-8).
[[nodiscard]] std::expected<std::string, std::string> write_string_map(const StringMap& map);

}  // namespace tesmoro::commands
