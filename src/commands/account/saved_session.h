#pragma once
// The saved session: the session as one compact JSON object in the secret store entry "__account_session__",
// members in declaration order ("username" null when absent, "emailVerified" and "apiBaseUrl" left out when
// absent). Reading ignores unknown members; a member given twice, a missing required member or a wrong type
// makes the text unreadable.

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "commands/account/account_state.h"

namespace tesmoro::commands {

inline constexpr std::string_view kAccountSessionEntry = "__account_session__";

// The session a saved text holds, or nullopt when the text is unreadable.
std::optional<AccountSession> parse_saved_session(std::string_view text);

// The saved form of a session.
std::string write_saved_session(const AccountSession& session);

// Reads the saved session into the state on the first call of the process that can read the secret store;
// later calls return at once. While the store cannot be read, each call tries again and answers the read
// failure text (nothing is loaded): an unreadable store is not "signed out".
std::optional<std::string> ensure_session_loaded(AccountState& state);

// Makes the saved copy match the session in memory: written when present, deleted when absent. The error is
// the store's failure text; the state in memory holds either way.
std::expected<void, std::string> persist_session(AccountState& state);

// A copy of the session, taken under its lock; nullopt when signed out.
std::optional<AccountSession> current_session(AccountState& state);

// The address a session's requests go to: the one it was made with, else (a session saved without one) the
// address in effect.
std::string session_api_base(const AccountSession& session);

// Forgets the session and deletes its saved copy.
void clear_session(AccountState& state);

// As clear_session, but only while the session's token is still `token`: a late refusal of an old token must
// not sign out a session made since. True when it cleared.
bool clear_session_if_token(AccountState& state, const std::string& token);

}  // namespace tesmoro::commands
