/*
 * Finds, reads and replaces the file that can override the account service address. Loading cannot
 * report a failure: a missing folder, an unreadable file, bad JSON or an unsuitable value each
 * lead to the built-in address. Saving does report why it failed.
 */
#include "commands/account/account_config.h"

#include "bridge/json.h"
#include "platform/atomic_file.h"
#include "platform/paths.h"

#ifndef TESMORO_ACCOUNT_HOST
#error "TESMORO_ACCOUNT_HOST is set by cmake/deps/account.cmake"
#endif

namespace tesmoro::commands {

using bridge::Json;

static constexpr std::size_t kMaxConfigBytes = 64 * 1024;  // one short address; anything longer is not ours

std::string builtin_api_base_url() { return std::string("https://") + TESMORO_ACCOUNT_HOST + "/account-api"; }

std::optional<std::string> account_config_path() {
  auto folder = platform::app_data_folder();
  if (!folder) return std::nullopt;
  (void)platform::make_private_folder(*folder);  // a failure shows at the read or write that follows
  return *folder + "/" + kAccountConfigFile;
}

bool has_http_scheme(std::string_view url) { return url.starts_with("http://") || url.starts_with("https://"); }

std::string without_trailing_slashes(std::string_view url) {
  while (url.ends_with('/')) url.remove_suffix(1);
  return std::string(url);
}

std::string load_api_base_url() {
  auto path = account_config_path();
  if (!path) return builtin_api_base_url();
  auto text = platform::read_whole_file(*path, kMaxConfigBytes);
  if (!text || !*text) return builtin_api_base_url();
  // With exceptions off, a syntax error gives a discarded value, which is not an object, so the
  // next check covers it as well.
  Json config = Json::parse(**text, nullptr, false);
  if (!config.is_object()) return builtin_api_base_url();
  auto url = config.find("apiBaseUrl");
  if (url == config.end() || !url->is_string()) return builtin_api_base_url();
  const std::string& value = url->get_ref<const std::string&>();
  if (value.size() < 7 || !has_http_scheme(value)) return builtin_api_base_url();
  // Request paths begin with "/" and are appended directly, so a slash kept here would be doubled.
  return without_trailing_slashes(value);
}

std::expected<void, std::string> save_api_base_url(const std::string& url) {
  auto path = account_config_path();
  if (!path) return std::unexpected("no application data folder");
  // The address is stored as given, since scheme and slashes are dealt with on loading; other
  // members the file held are not kept.
  return platform::write_file_atomically(*path, bridge::write_json(Json{{"apiBaseUrl", url}}));
}

}  // namespace tesmoro::commands
