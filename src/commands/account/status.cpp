#include "commands/account/status.h"

#include "commands/account/account_config.h"
#include "commands/account/saved_session.h"

namespace tesmoro::commands {

using bridge::OrderedJson;

OrderedJson account_status(AccountState& state) {
  auto unreadable = ensure_session_loaded(state);
  auto session = state.session.lock();
  OrderedJson out;
  out["loggedIn"] = session->has_value();
  if (!*session) {
    out["email"] = nullptr;
    out["username"] = nullptr;
    out["apiBaseUrl"] = load_api_base_url();
    // A saved session may exist but cannot be read: shown, so it is not taken for a plain sign-out.
    if (unreadable) out["error"] = *unreadable;
    return out;
  }
  const AccountSession& s = **session;
  out["email"] = s.email;
  out["username"] = s.username ? OrderedJson(*s.username) : OrderedJson(nullptr);
  out["apiBaseUrl"] = session_api_base(s);
  if (s.emailVerified) out["emailVerified"] = *s.emailVerified;
  return out;
}

}  // namespace tesmoro::commands
