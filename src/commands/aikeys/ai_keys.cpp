/*
 * Keeps all provider keys in one secret store entry, as a single JSON map. Reads pass through
 * parse_or_empty, so a missing or unreadable entry looks like an empty map. save_ai_keys replaces
 * the whole entry, while ai_keys_set changes one pair inside the store's update step.
 */
#include "commands/aikeys/ai_keys.h"

#include "commands/creds/secret_store.h"

namespace tesmoro::commands {

static StringMap parse_or_empty(const std::optional<std::string>& text) {
  if (!text) return {};
  return parse_string_map(*text).value_or(StringMap());
}

StringMap load_ai_keys() { return parse_or_empty(secure_store_get(kStoreService, kAiKeysEntry)); }

std::expected<void, std::string> save_ai_keys(const StringMap& keys) {
  auto text = write_string_map(keys);
  if (!text) return std::unexpected(text.error());
  return secure_store_set(kStoreService, kAiKeysEntry, *text);
}

std::optional<std::string> ai_keys_get(const std::string& provider) {
  StringMap keys = load_ai_keys();
  auto it = keys.find(provider);
  // A key stored as an empty string is still found and returned; nullopt means the provider has no
  // pair.
  if (it == keys.end()) return std::nullopt;
  return it->second;
}

std::expected<bool, std::string> ai_keys_set(const std::string& provider, const std::string& key) {
  auto stored = secure_store_update(kStoreService, kAiKeysEntry,
                             [&](const std::optional<std::string>& current)
                                 -> std::expected<std::optional<std::string>, std::string> {
                               // Starts from the text the update hands in; a separate load_ai_keys
                               // could miss a pair stored in between and drop it.
                               StringMap keys = parse_or_empty(current);
                               keys[provider] = key;
                               auto text = write_string_map(keys);
                               if (!text) return std::unexpected(text.error());
                               return std::optional<std::string>(std::move(*text));
                             });
  if (!stored) return std::unexpected(stored.error());
  return true;
}

}  // namespace tesmoro::commands
