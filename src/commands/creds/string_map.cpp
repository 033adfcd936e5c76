#include "commands/creds/string_map.h"

#include "bridge/json.h"
#include "commands/creds/json_text.h"

namespace tesmoro::commands {

std::optional<StringMap> parse_string_map(std::string_view text) {
  using Event = bridge::Json::parse_event_t;
  // A later member of the same name replaces an earlier one in the parsed object, so a non-string value is
  // looked for while parsing: a name given twice must not hide it.
  bool only_strings = true;
  auto check = [&](int depth, Event event, const bridge::Json& parsed) {
    if (depth == 1 && (event == Event::object_start || event == Event::array_start ||
                       (event == Event::value && !parsed.is_string())))
      only_strings = false;
    return true;
  };
  bridge::Json value = bridge::Json::parse(text, check, false);
  if (!value.is_object() || !only_strings) return std::nullopt;  // also a discarded (invalid) parse
  StringMap map;
  for (auto it = value.begin(); it != value.end(); ++it) {
    if (!it.value().is_string()) return std::nullopt;
    map.emplace(it.key(), it.value().get<std::string>());
  }
  return map;
}

std::expected<std::string, std::string> write_string_map(const StringMap& map) {
  return write_json_text(bridge::Json(map), JsonLayout::compact);
}

}  // namespace tesmoro::commands
