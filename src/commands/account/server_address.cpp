/*
 * Checks the new address and the signed-out state before writing, then answers with the address
 * read back.
 */
#include "commands/account/server_address.h"

#include "commands/account/account_config.h"
#include "commands/account/saved_session.h"

namespace tesmoro::commands {

using bridge::Json;

Json account_set_api_base_url(AccountState& state, const SetApiBaseArgs& args) {
  // Loaded first so that a saved session not yet read in this process counts as signed in below.
  ensure_session_loaded(state);
  if (!has_http_scheme(args.url)) return Json{{"error", "invalid url"}};
  if (state.session.lock()->has_value()) return Json{{"error", "log out before changing the server"}};
  if (auto saved = save_api_base_url(without_trailing_slashes(args.url)); !saved)
    return Json{{"error", std::string("write ") + kAccountConfigFile + ": " + saved.error()}};
  return Json{{"ok", true}, {"apiBaseUrl", load_api_base_url()}};
}

}  // namespace tesmoro::commands
