/*
 * Yields either null or one finished address: the saved session is loaded, then read under its
 * lock, and the token is percent-encoded before it joins the query.
 */
#include "commands/account/collaboration_address.h"

#include "commands/account/saved_session.h"

namespace tesmoro::commands {

using bridge::Json;

static bool unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

std::string escape_ws_token(std::string_view token) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(token.size());
  // Read as unsigned char, a byte above 0x7F still gives digit indexes from 0 to 15: 0xC3 becomes
  // "%C3".
  for (unsigned char c : token) {
    if (unreserved(c)) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kDigits[c >> 4]);
      out.push_back(kDigits[c & 15]);
    }
  }
  return out;
}

// Every service address begins "https://" or "http://": only that scheme changes, never text further on.
static std::string websocket_base(const std::string& base) {
  if (base.starts_with("https:")) return "wss:" + base.substr(6);
  if (base.starts_with("http:")) return "ws:" + base.substr(5);
  return base;
}

Json account_ws_url(AccountState& state) {
  ensure_session_loaded(state);
  auto session = state.session.lock();
  if (!*session) return nullptr;
  return websocket_base(session_api_base(**session)) + "/ws?token=" + escape_ws_token((*session)->token);
}

}  // namespace tesmoro::commands
