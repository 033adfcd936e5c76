/*
 * Login and registration share one path that differs only in the request and in the first e-mail
 * state. The reply is checked and the data key derived before the account state changes, so a
 * refusal or a bad reply leaves an earlier session in place. The new session then goes into
 * memory, and from there into the store.
 */
#include "commands/account/sign_in.h"

#include "commands/account/account_config.h"
#include "commands/account/api_request.h"
#include "commands/account/data_key.h"
#include "commands/account/saved_session.h"

namespace tesmoro::commands {

using bridge::Json;

static Json error_reply(std::string text) { return Json{{"error", std::move(text)}}; }

// The refusal text: "message" when present, else "error" when present; the chosen member must be a text.
static std::string refusal_text(const ApiReply& reply) {
  const std::string fallback = "Request failed (" + std::to_string(reply.status) + ")";
  if (!reply.body.is_object()) return fallback;
  // The first name present decides, even with a wrong type: {"message": 5, "error": "x"} gives the
  // fallback, not "x".
  for (const char* key : {"message", "error"}) {
    auto it = reply.body.find(key);
    if (it == reply.body.end()) continue;
    return it->is_string() ? it->get<std::string>() : fallback;
  }
  return fallback;
}

struct SignInReply {
  std::string token;
  std::string kdfSalt;
  std::string userId;
  std::optional<std::string> email;
  std::optional<std::string> username;
};

// The members a success reply must carry; a member of another type counts as missing.
static std::optional<SignInReply> read_sign_in_reply(const Json& body) {
  auto token = text_member(body, "token");
  auto salt = text_member(body, "kdfSalt");
  // Returning here also covers a body that is no object, since text_member finds nothing in one.
  if (!token || !salt) return std::nullopt;
  auto user = body.find("user");
  if (user == body.end() || !user->is_object()) return std::nullopt;
  auto id = text_member(*user, "id");
  if (!id) return std::nullopt;
  return SignInReply{*token, *salt, *id, text_member(*user, "email"), text_member(*user, "username")};
}

Json login_or_register(AccountState& state, const std::string& email, const std::string& password,
                       const std::optional<std::string>& username, bool registering) {
  ensure_session_loaded(state);
  ApiCall call{"POST", registering ? "/api/auth/register" : "/api/auth/login", std::nullopt, {}, std::nullopt};
  if (registering)
    call.body = Json{{"email", email}, {"password", password}, {"username", username ? Json(*username) : Json()}};
  else
    call.body = Json{{"emailOrUsername", email}, {"password", password}};
  // Read once, so the session is bound to the very address that received the password, even if the
  // configuration changes during the request.
  const std::string base = load_api_base_url();
  auto reply = api_request(base, call);
  if (!reply) return error_reply(cannot_reach_text(reply.error()));
  if (reply->status >= 400) return error_reply(refusal_text(*reply));
  auto signed_in = read_sign_in_reply(reply->body);
  if (!signed_in) return error_reply("Unexpected server response");
  // The service's salt is needed for the key, so derivation can only follow the reply. A salt that
  // is not hex ends the sign-in here.
  auto key = derive_data_key(password, signed_in->kdfSalt);
  if (!key) return error_reply("key derivation failed: " + key.error());

  AccountSession session;
  session.token = signed_in->token;
  // What the user typed stands in when the reply names no e-mail; at login that may be a user
  // name.
  session.email = signed_in->email ? *signed_in->email : email;
  session.username = signed_in->username;
  session.userId = signed_in->userId;
  session.kdfSalt = signed_in->kdfSalt;
  session.encKeyHex = *key;
  session.version = 0;
  // Left absent after a login, where the reply's members read here say nothing about verification.
  if (registering) session.emailVerified = false;
  session.apiBaseUrl = base;
  // The reply and the token copy are taken before the session is moved into the state.
  Json out{{"ok", true}, {"email", session.email},
           {"username", session.username ? Json(*session.username) : Json()}};
  const std::string token = session.token;
  *state.session.lock() = std::move(session);
  // The first push after a sign-in always uploads.
  state.last_push_hash.lock()->reset();
  if (auto saved = persist_session(state); !saved) {
    // A session that is not saved would be gone at the next start: not signed in, and said so.
    {
      // persist_session has released the lock by now, so another sign-in may have replaced the
      // session; only the one with this token is dropped.
      auto current = state.session.lock();
      if (*current && (*current)->token == token) current->reset();
    }
    return error_reply("Could not save the session: " + saved.error());
  }
  *state.session_loaded.lock() = true;  // what the store holds now is this session
  return out;
}

Json account_login(AccountState& state, const LoginArgs& args) {
  return login_or_register(state, args.email, args.password, std::nullopt, false);
}

Json account_register(AccountState& state, const RegisterArgs& args) {
  return login_or_register(state, args.email, args.password, args.username, true);
}

}  // namespace tesmoro::commands
