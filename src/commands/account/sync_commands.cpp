#include "commands/account/sync_commands.h"

#include <expected>

#include "commands/account/api_request.h"
#include "commands/account/saved_session.h"
#include "commands/account/sync_blob.h"
#include "commands/account/sync_data.h"

namespace tesmoro::commands {

using bridge::Json;

static constexpr std::uint16_t kNotModified = 304;
static constexpr std::uint16_t kUnauthorized = 401;
static constexpr std::uint16_t kConflict = 409;

static Json error_reply(std::string text) { return Json{{"error", std::move(text)}}; }

static Json session_expired(AccountState& state, const std::string& token) {
  clear_session_if_token(state, token);
  return Json{{"error", kSyncSessionExpiredText}, {"loggedOut", true}};
}

// The reply's "error" text, else `what` + " failed (" + status + ")".
static Json failure_reply(const ApiReply& reply, const char* what) {
  return error_reply(text_member(reply.body, "error")
                         .value_or(std::string(what) + " failed (" + std::to_string(reply.status) + ")"));
}

std::optional<std::int64_t> reply_version(const Json& body) {
  if (!body.is_object()) return std::nullopt;
  auto it = body.find("version");
  if (it == body.end() || !it->is_number_integer()) return std::nullopt;
  if (it->is_number_unsigned() && it->get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX))
    return std::nullopt;
  return it->get<std::int64_t>();
}

// Records the version the device now holds, when the session that asked is still the one signed in.
static void record_version(AccountState& state, const std::string& token, std::int64_t version) {
  {
    auto session = state.session.lock();
    if (!*session || (*session)->token != token) return;
    (*session)->version = version;
  }
  (void)persist_session(state);
}

static std::string entity_tag(std::int64_t version) { return "\"v" + std::to_string(version) + "\""; }

// The account's copy, downloaded and applied to the local stores. On any success the device holds the copy it
// names from then on; an error is the command's reply.
struct Download {
  enum class Kind { unchanged, empty, applied } kind;
  std::int64_t version;  // the version the device now holds
  Json preferences = Json::object();
};
static std::expected<Download, Json> download_and_apply(AccountState& state, const AccountSession& session) {
  ApiCall call{"GET", "/api/data", session.token, {{"if-none-match", entity_tag(session.version)}}, std::nullopt};
  auto reply = api_request(session_api_base(session), call);
  if (!reply) return std::unexpected(error_reply(cannot_reach_text(reply.error())));
  if (reply->status == kNotModified) {
    // The account still holds the copy this device last read or wrote.
    state.blob_unreadable = false;
    return Download{Download::Kind::unchanged, session.version};
  }
  if (reply->status == kUnauthorized) return std::unexpected(session_expired(state, session.token));
  if (reply->status >= 400) return std::unexpected(failure_reply(*reply, "pull"));

  const std::int64_t version = reply_version(reply->body).value_or(0);
  auto blob = text_member(reply->body, "blob");
  if (!blob || blob->empty()) {
    record_version(state, session.token, version);
    state.blob_unreadable = false;
    return Download{Download::Kind::empty, version};
  }
  auto data = decrypt_blob(*blob, session.encKeyHex);
  if (!data) {
    // The old version stays, so the next pull downloads this copy again rather than hearing "unchanged".
    state.blob_unreadable = true;
    return std::unexpected(error_reply(kUndecryptableText));
  }
  auto preferences = apply_sync_data(session.userId, *data);
  if (!preferences) return std::unexpected(error_reply(preferences.error()));  // nothing applied: version stays
  record_version(state, session.token, version);
  state.blob_unreadable = false;
  state.last_push_hash.lock()->reset();  // the next push uploads, even the same content
  return Download{Download::Kind::applied, version, std::move(*preferences)};
}

Json account_pull(AccountState& state) {
  ensure_session_loaded(state);
  auto session = current_session(state);
  if (!session) return error_reply("not logged in");
  auto copy = download_and_apply(state, *session);
  if (!copy) return copy.error();
  switch (copy->kind) {
    case Download::Kind::unchanged:
      return Json{{"ok", true}, {"unchanged", true}, {"preferences", Json::object()}};
    case Download::Kind::empty:
      return Json{{"ok", true}, {"empty", true}, {"preferences", Json::object()}};
    case Download::Kind::applied:
      break;
  }
  return Json{{"ok", true}, {"preferences", std::move(copy->preferences)}};
}

// The page's preferences laid over the pulled ones: keys the page did not send keep the account's value.
static Json merged_preferences(const Json& pulled, const Json& page) {
  if (!pulled.is_object() || !page.is_object()) return page;
  Json out = pulled;
  for (auto it = page.begin(); it != page.end(); ++it) out[it.key()] = it.value();
  return out;
}

Json account_push(AccountState& state, const PushArgs& args) {
  ensure_session_loaded(state);
  auto session = current_session(state);
  if (!session) return error_reply("not logged in");
  if (state.blob_unreadable) return error_reply(kSyncBlockedText);
  auto data = collect_sync_data(args.preferences);
  if (!data) return error_reply(data.error());
  std::string fingerprint = sha256_hex_of_json(*data);
  if (*state.last_push_hash.lock() == fingerprint)
    return Json{{"ok", true}, {"version", session->version}, {"unchanged", true}};
  auto blob = encrypt_blob(*data, session->encKeyHex);
  if (!blob) return error_reply(blob.error());

  const std::string base = session_api_base(*session);
  std::int64_t base_version = session->version;
  auto put = [&] {
    return api_request(base, ApiCall{"PUT", "/api/data", session->token, {},
                                     Json{{"baseVersion", base_version}, {"blob", *blob}}});
  };
  auto reply = put();
  if (reply && reply->status == kConflict) {
    // The account holds a newer copy: merge it here first, as a pull does, so the upload replaces nothing
    // another device added. The upload then goes on the version just read.
    auto merged = download_and_apply(state, *session);
    if (!merged) return merged.error();
    base_version = merged->version;
    data = collect_sync_data(merged_preferences(merged->preferences, args.preferences));
    if (!data) return error_reply(data.error());
    fingerprint = sha256_hex_of_json(*data);
    blob = encrypt_blob(*data, session->encKeyHex);
    if (!blob) return error_reply(blob.error());
    reply = put();
  }
  if (!reply) return error_reply(cannot_reach_text(reply.error()));
  if (reply->status == kUnauthorized) return session_expired(state, session->token);
  if (reply->status >= 400) return failure_reply(*reply, "push");

  // A base version at the top of the range has no successor: the service must then name the new one.
  const std::int64_t next = base_version < INT64_MAX ? base_version + 1 : base_version;
  const std::int64_t version = reply_version(reply->body).value_or(next);
  {
    auto current = state.session.lock();
    if (*current && (*current)->token == session->token) (*current)->version = version;
  }
  *state.last_push_hash.lock() = fingerprint;
  (void)persist_session(state);
  mark_sync_exchanged(session->userId, *data);
  return Json{{"ok", true}, {"version", version}};
}

}  // namespace tesmoro::commands
