#include "commands/account/saved_session.h"

#include <set>

#include "bridge/json.h"
#include "commands/account/account_config.h"
#include "commands/creds/secret_store.h"

namespace tesmoro::commands {

using bridge::Json;
using bridge::OrderedJson;

// The saved text is ours, but it sits in a file: bound what it may make us parse.
static constexpr std::size_t kMaxSavedSessionBytes = 64 * 1024;
static constexpr std::size_t kMaxSavedSessionDepth = 16;

// The object's members, parsed with every repeated name at the top level noticed (the library would keep the
// last one silently). nullopt for a text that is no JSON object or that names a member twice.
static std::optional<Json> parse_unique_object(std::string_view text) {
  std::set<std::string> names;
  bool repeated = false, too_deep = false;
  auto watch = [&](int depth, Json::parse_event_t event, Json& parsed) {
    if (static_cast<std::size_t>(depth) > kMaxSavedSessionDepth) too_deep = true;
    if (event == Json::parse_event_t::key && depth == 1 && !names.insert(parsed.get<std::string>()).second)
      repeated = true;
    return !too_deep;
  };
  Json value = Json::parse(text, watch, false);
  if (repeated || too_deep || !value.is_object()) return std::nullopt;
  return value;
}

static bool read_text(const Json& obj, const char* key, std::string& out) {
  auto it = obj.find(key);
  if (it == obj.end() || !it->is_string()) return false;
  out = it->get<std::string>();
  return true;
}

// A member that may be missing or null; false for any other type.
template <class T>
static bool read_optional(const Json& obj, const char* key, std::optional<T>& out, bool (Json::*is_type)() const) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return true;
  if (!((*it).*is_type)()) return false;
  out = it->get<T>();
  return true;
}

std::optional<AccountSession> parse_saved_session(std::string_view text) {
  if (text.size() > kMaxSavedSessionBytes) return std::nullopt;
  auto obj = parse_unique_object(text);
  if (!obj) return std::nullopt;
  AccountSession s;
  if (!read_text(*obj, "token", s.token) || !read_text(*obj, "email", s.email) ||
      !read_text(*obj, "userId", s.userId) || !read_text(*obj, "kdfSalt", s.kdfSalt) ||
      !read_text(*obj, "encKeyHex", s.encKeyHex))
    return std::nullopt;
  auto version = obj->find("version");
  // A signed 64-bit integer: not a text, not a fraction, not beyond the range.
  if (version == obj->end() || !version->is_number_integer() ||
      (version->is_number_unsigned() && version->get<std::uint64_t>() > INT64_MAX))
    return std::nullopt;
  s.version = version->get<std::int64_t>();
  if (!read_optional(*obj, "username", s.username, &Json::is_string) ||
      !read_optional(*obj, "emailVerified", s.emailVerified, &Json::is_boolean) ||
      !read_optional(*obj, "apiBaseUrl", s.apiBaseUrl, &Json::is_string))
    return std::nullopt;
  return s;
}

std::string write_saved_session(const AccountSession& s) {
  OrderedJson out;
  out["token"] = s.token;
  out["email"] = s.email;
  out["username"] = s.username ? OrderedJson(*s.username) : OrderedJson(nullptr);
  out["userId"] = s.userId;
  out["kdfSalt"] = s.kdfSalt;
  out["encKeyHex"] = s.encKeyHex;
  out["version"] = s.version;
  if (s.emailVerified) out["emailVerified"] = *s.emailVerified;
  if (s.apiBaseUrl) out["apiBaseUrl"] = *s.apiBaseUrl;
  return bridge::write_json(out);
}

std::optional<std::string> ensure_session_loaded(AccountState& state) {
  auto loaded = state.session_loaded.lock();
  if (*loaded) return std::nullopt;
  auto text = secure_store_read(kStoreService, kAccountSessionEntry);
  if (!text) return text.error();
  // An absent or unparsable saved session is not read again in this process.
  *loaded = true;
  if (!*text) return std::nullopt;
  auto session = parse_saved_session(**text);
  if (!session) return std::nullopt;  // the stored text stays until the next save replaces or deletes it
  *state.session.lock() = std::move(*session);
  return std::nullopt;
}

std::expected<void, std::string> persist_session(AccountState& state) {
  auto session = state.session.lock();
  // The lock is held across the store call, so two saves never interleave.
  if (*session) return secure_store_set(kStoreService, kAccountSessionEntry, write_saved_session(**session));
  return secure_store_delete(kStoreService, kAccountSessionEntry);
}

std::optional<AccountSession> current_session(AccountState& state) { return *state.session.lock(); }

std::string session_api_base(const AccountSession& session) {
  return session.apiBaseUrl ? *session.apiBaseUrl : load_api_base_url();
}

void clear_session(AccountState& state) {
  state.session.lock()->reset();
  (void)persist_session(state);
}

bool clear_session_if_token(AccountState& state, const std::string& token) {
  {
    auto session = state.session.lock();
    if (!*session || (*session)->token != token) return false;
    session->reset();
  }
  (void)persist_session(state);
  return true;
}

}  // namespace tesmoro::commands
