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
  if (it == keys.end()) return std::nullopt;
  return it->second;
}

std::expected<void, std::string> ai_keys_set(const std::string& provider, const std::string& key) {
  return secure_store_update(kStoreService, kAiKeysEntry,
                             [&](const std::optional<std::string>& current)
                                 -> std::expected<std::optional<std::string>, std::string> {
                               StringMap keys = parse_or_empty(current);
                               keys[provider] = key;
                               auto text = write_string_map(keys);
                               if (!text) return std::unexpected(text.error());
                               return std::optional<std::string>(std::move(*text));
                             });
}

void invoke_ai_keys_get(App&, bridge::Call& call) {
  auto params = bridge::read_params(call.command, call.payload, bridge::Param<std::string>{"provider"});
  if (!params) return call.reply.reject(params.error());
  auto key = ai_keys_get(std::get<0>(*params));
  call.reply.resolve(key ? bridge::Json(*key) : bridge::Json(nullptr));
}

void invoke_ai_keys_set(App&, bridge::Call& call) {
  auto params = bridge::read_params(call.command, call.payload, bridge::Param<std::string>{"provider"},
                                    bridge::Param<std::string>{"key"});
  if (!params) return call.reply.reject(params.error());
  auto saved = ai_keys_set(std::get<0>(*params), std::get<1>(*params));
  if (!saved) return call.reply.reject(saved.error());
  call.reply.resolve(bridge::Json(true));
}

}  // namespace tesmoro::commands
