/*
 * Loads the saved session, tells the service with a copy of it, then clears the state and the
 * store.
 */
#include "commands/account/logout.h"

#include "commands/account/api_request.h"
#include "commands/account/saved_session.h"

namespace tesmoro::commands {

using bridge::Json;

Json account_logout(AccountState& state) {
  ensure_session_loaded(state);
  if (auto session = current_session(state)) {
    ApiCall call{"POST", "/api/auth/logout", session->token, {}, Json::object()};
    (void)api_request(session_api_base(*session), call);  // the outcome is ignored entirely
  }
  // Reset before persist_session, which deletes the saved entry only when memory holds no session.
  state.session.lock()->reset();
  state.last_push_hash.lock()->reset();
  (void)persist_session(state);
  return Json{{"ok", true}};
}

}  // namespace tesmoro::commands
