/*
 * Answers a folder query by mapping one string parameter to a platform lookup; each path through
 * the function ends in one resolve or one reject.
 */
#include "host/desktop/path_functions.h"

#include "bridge/argument_reader.h"
#include "bridge/json.h"
#include "platform/download_folder.h"
#include "platform/paths.h"

namespace tesmoro::host {

using bridge::Json;
using bridge::Param;

void resolve_directory(bridge::Call& call) {
  auto args = bridge::read_params(call.command, call.payload, Param<std::string>{"directory"});
  if (!args) return call.reply.reject(args.error());
  const std::string& directory = std::get<0>(*args);
  std::optional<std::string> path;
  if (directory == "download") path = platform::download_folder();
  else if (directory == "home") path = platform::home_folder();
  else return call.reply.reject("Unknown directory: " + directory);
  // Both lookups report failure as an empty optional, and this one text covers either.
  if (!path) return call.reply.reject("The home folder is not known");
  call.reply.resolve(Json(*path));
}

}  // namespace tesmoro::host
