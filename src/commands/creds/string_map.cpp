#include "commands/creds/string_map.h"

#include "bridge/json.h"
#include "commands/creds/json_text.h"

namespace tesmoro::commands {

std::optional<StringMap> parse_string_map(std::string_view text) {
  bridge::Json value = bridge::Json::parse(text, nullptr, false);
  if (!value.is_object()) return std::nullopt;  // also a discarded (invalid) parse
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
