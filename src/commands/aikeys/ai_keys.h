#pragma once
// The AI provider keys: one map of provider id to API key, kept as compact JSON in the secret store entry
// "__ai_keys__", so the page never keeps provider keys in its own storage. Provider ids are opaque and compared
// exactly; a key is stored as given, an empty one included.

#include <expected>
#include <optional>
#include <string>

#include "commands/creds/string_map.h"

namespace tesmoro::commands {

inline constexpr std::string_view kAiKeysEntry = "__ai_keys__";

// The stored map; empty when there is no entry or its text is not a JSON object of strings.
StringMap load_ai_keys();

// Replaces the stored map. The error is the JSON writer's text or the secret store's failure text.
[[nodiscard]] std::expected<void, std::string> save_ai_keys(const StringMap& keys);

// The key stored for `provider`, or nullopt.
std::optional<std::string> ai_keys_get(const std::string& provider);

// Sets one provider's key, keeping the others, in one read-modify-write of the store (an unreadable map is
// replaced by the new pair alone); true once stored, the command's reply. The error is as for save_ai_keys.
[[nodiscard]] std::expected<bool, std::string> ai_keys_set(const std::string& provider, const std::string& key);

}  // namespace tesmoro::commands
