#include "commands/account/account_changes.h"

#include "commands/account/api_request.h"
#include "commands/account/data_key.h"
#include "commands/account/saved_session.h"
#include "commands/account/sync_blob.h"
#include "commands/account/sync_commands.h"
#include "commands/account/sync_data.h"

namespace tesmoro::commands {

using bridge::Json;

static constexpr std::uint16_t kUnauthorized = 401;
static constexpr std::size_t kMinPasswordBytes = 8;  // counted in UTF-8 bytes, as the service counts them

static Json error_reply(std::string text) { return Json{{"error", std::move(text)}}; }

static bool token_revoked(const ApiReply& reply) {
  return reply.status == kUnauthorized && text_member(reply.body, "error") == "token_revoked";
}

// A refusal other than 401: the first of "message" and "error" that is present, when it is a text.
static std::string refusal_text(const ApiReply& reply) {
  static constexpr const char* kFallback = "Request failed";
  if (!reply.body.is_object()) return kFallback;
  for (const char* key : {"message", "error"}) {
    auto it = reply.body.find(key);
    if (it != reply.body.end()) return it->is_string() ? it->get<std::string>() : kFallback;
  }
  return kFallback;
}

// The reply to a refusal (status 400 or above), or nullopt when the service accepted. A revoked token signs
// this device out with `expired`; another 401 means the password given was wrong.
static std::optional<Json> refusal_reply(AccountState& state, const std::string& token, const ApiReply& reply,
                                         Json expired, const char* wrong_password) {
  if (token_revoked(reply)) {
    clear_session_if_token(state, token);
    return expired;
  }
  if (reply.status == kUnauthorized) return error_reply(text_member(reply.body, "message").value_or(wrong_password));
  if (reply.status >= 400) return error_reply(refusal_text(reply));
  return std::nullopt;
}

std::expected<Json, std::string> account_change_password(AccountState& state, const ChangePasswordArgs& args) {
  ensure_session_loaded(state);
  auto session = current_session(state);
  if (!session) return error_reply("not logged in");
  if (args.newPassword.size() < kMinPasswordBytes) return error_reply("Password must be at least 8 characters");
  if (state.blob_unreadable) return error_reply(kSyncBlockedText);
  auto salt = new_kdf_salt();
  if (!salt) return error_reply(salt.error());
  auto key = derive_data_key(args.newPassword, *salt);
  if (!key) return error_reply(key.error());
  auto data = collect_sync_data(args.preferences);
  if (!data) return error_reply(data.error());
  auto blob = encrypt_blob(*data, *key);
  if (!blob) return error_reply(blob.error());

  Json body{{"currentPassword", args.currentPassword}, {"newPassword", args.newPassword}, {"newKdfSalt", *salt},
            {"newBlob", *blob}};
  auto reply = api_request(session_api_base(*session),
                           ApiCall{"PUT", "/api/auth/password", session->token, {}, std::move(body)});
  if (!reply) return error_reply(cannot_reach_text(reply.error()));
  if (auto refused = refusal_reply(state, session->token, *reply,
                                   Json{{"error", kSyncSessionExpiredText}, {"loggedOut", true}},
                                   "Current password is wrong"))
    return *refused;

  auto token = text_member(reply->body, "token");
  auto stored_salt = text_member(reply->body, "kdfSalt");
  if (!token || !stored_salt) return error_reply("malformed server response");
  // The key must match the salt the service keeps, which other devices will derive from.
  if (*stored_salt != *salt) {
    key = derive_data_key(args.newPassword, *stored_salt);
    if (!key) return std::unexpected(key.error());
  }
  {
    auto current = state.session.lock();
    if (*current && (*current)->token == session->token) {
      (*current)->token = *token;
      (*current)->kdfSalt = *stored_salt;
      (*current)->encKeyHex = *key;
      if ((*current)->version < INT64_MAX) ++(*current)->version;
    }
  }
  *state.last_push_hash.lock() = sha256_hex_of_json(*data);
  (void)persist_session(state);
  mark_sync_exchanged(session->userId, *data);
  return Json{{"ok", true}};
}

Json account_delete_account(AccountState& state, const AccountDeleteArgs& args) {
  ensure_session_loaded(state);
  auto session = current_session(state);
  if (!session) return error_reply("not logged in");
  auto reply = api_request(session_api_base(*session), ApiCall{"DELETE", "/api/auth/account", session->token, {},
                                                               Json{{"password", args.password}}});
  if (!reply) return error_reply(cannot_reach_text(reply.error()));
  // A revoked token means the service checked no password, so the account may well still exist: the reply
  // says so, and this device signs out.
  if (auto refused = refusal_reply(state, session->token, *reply,
                                   Json{{"error", kDeleteSessionExpiredText}, {"loggedOut", true}},
                                   "Password is wrong"))
    return *refused;
  clear_session(state);
  return Json{{"ok", true}};
}

}  // namespace tesmoro::commands
