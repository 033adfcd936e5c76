#include "commands/creds/creds_commands.h"

#include <array>

#include "commands/creds/json_text.h"
#include "commands/creds/secret_store.h"

namespace tesmoro::commands {

// Entries of the store that belong to the AI keys and the account: as a host id they would let the page read
// or overwrite them through the credentials commands, and let the account sync push them as a host's secrets.
constexpr std::array<std::string_view, 3> kReservedIds = {"__ai_keys__", "__account_session__", "__account_sync__"};

bool is_reserved_host_id(std::string_view id) {
  for (auto reserved : kReservedIds)
    if (id == reserved) return true;
  return false;
}

static std::expected<void, std::string> check_host_id(const std::string& id) {
  for (auto reserved : kReservedIds)
    if (id == reserved) return std::unexpected("host id " + id + " is reserved");
  return {};
}

std::expected<bridge::Json, std::string> creds_get(const std::string& id) {
  if (auto ok = check_host_id(id); !ok) return std::unexpected(ok.error());
  // An unreadable store rejects rather than answering null: the editor would take null for "nothing stored"
  // and its next save would write empty secrets over the saved ones.
  auto text = secure_store_read(kStoreService, id);
  if (!text) return std::unexpected(text.error());
  if (!*text) return bridge::Json(nullptr);
  auto value = parse_json_text(**text);
  if (!value) return std::unexpected("parse creds for " + id + ": " + value.error());
  return value;
}

std::expected<void, std::string> creds_set(const std::string& id, const bridge::Json& cred) {
  auto text = write_json_text(cred, JsonLayout::compact);
  if (!text) return std::unexpected("serialize creds for " + id + ": " + text.error());
  if (auto ok = check_host_id(id); !ok) return std::unexpected(ok.error());
  return secure_store_set(kStoreService, id, *text);
}

}  // namespace tesmoro::commands
