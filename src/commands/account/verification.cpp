#include "commands/account/verification.h"

#include "commands/account/api_request.h"
#include "commands/account/saved_session.h"

namespace tesmoro::commands {

using bridge::Json;

static constexpr std::uint16_t kUnauthorized = 401;

struct Accepted {
  std::string token;  // of the session that made the request
};

// One signed-in POST; the request's token when the service accepted it, else the finished error reply.
static std::expected<Accepted, Json> signed_in_post(AccountState& state, const char* path, Json body,
                                                    const char* refused_text) {
  ensure_session_loaded(state);
  auto session = current_session(state);
  if (!session) return std::unexpected(Json{{"error", "not logged in"}});
  auto reply = api_request(session_api_base(*session), ApiCall{"POST", path, session->token, {}, std::move(body)});
  if (!reply) return std::unexpected(Json{{"error", cannot_reach_text(reply.error())}});
  if (reply->status == kUnauthorized) {
    clear_session_if_token(state, session->token);
    return std::unexpected(Json{{"error", kSessionExpiredText}, {"loggedOut", true}});
  }
  if (reply->status >= 400)
    return std::unexpected(Json{{"error", text_member(reply->body, "message").value_or(refused_text)}});
  return Accepted{session->token};
}

Json account_verify_email(AccountState& state, const VerifyArgs& args) {
  auto accepted = signed_in_post(state, "/api/auth/verify-email", Json{{"code", args.code}}, "Verification failed");
  if (!accepted) return accepted.error();
  {
    auto session = state.session.lock();
    // Signed out or signed in anew meanwhile: the verified account may not be this session's.
    if (!*session || (*session)->token != accepted->token) return Json{{"ok", true}};
    (*session)->emailVerified = true;
  }
  (void)persist_session(state);
  return Json{{"ok", true}};
}

Json account_resend_verification(AccountState& state) {
  auto accepted = signed_in_post(state, "/api/auth/resend-verification", Json::object(), "Failed to resend");
  if (!accepted) return accepted.error();
  return Json{{"ok", true}};
}

}  // namespace tesmoro::commands
