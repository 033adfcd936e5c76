/*
 * Lists one folder, passing a local session's listing through as it comes and building a remote
 * one entry by entry from the names and attributes the server sent.
 */
#include "commands/sftp/sftp_list.h"

#include "commands/sftp/local_files.h"
#include "commands/sftp/sftp_outcome.h"
#include "commands/sftp/sftp_session.h"

namespace tesmoro::commands {

using bridge::Json;
using namespace sftp_wire;

// The mask drops the permission bits before comparing. A link stays "l" whatever it points to, and
// an entry without permissions counts as "-".
static std::string type_letter(const Attrs& attrs) {
  if (!attrs.permissions) return "-";
  switch (*attrs.permissions & kTypeMask) {
    case kTypeDirectory:
      return "d";
    case kTypeLink:
      return "l";
    default:
      return "-";
  }
}

Json listing_item(std::string_view name, std::uint64_t size, std::string_view type) {
  std::string shown = bridge::utf8_lossy(name);
  // Compared before the move below empties the string; the flag is added only when the conversion
  // changed something.
  const bool unreadable = shown != name;
  Json item{{"name", std::move(shown)}, {"size", size}, {"type", type}};
  if (unreadable) item["nameUnreadable"] = true;
  return item;
}

Json sftp_list(SftpState& state, const ListArgs& args) {
  const std::string path = args.remotePath.value_or("/");
  auto session = get_sftp_session(state, args.sessionId);
  if (!session) return Json{{"error", session.error()}};
  if (!*session) return local_files::list_dir(path);
  auto entries = (*session)->read_dir(path);
  if (!entries) return Json{{"error", entries.error().text}};
  Json files = Json::array();
  for (const auto& e : *entries) {
    if (e.name == "." || e.name == "..") continue;
    // A size the server left out is shown as 0.
    files.push_back(listing_item(e.name, e.attrs.size.value_or(0), type_letter(e.attrs)));
  }
  return Json{{"files", std::move(files)}};
}

}  // namespace tesmoro::commands
