#pragma once
// The account service address: "apiBaseUrl" of account-config.json in the application data folder, else the
// address built into the program. The file is read anew on every call.

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace tesmoro::commands {

inline constexpr const char* kAccountConfigFile = "account-config.json";

// "https://" + the build's account host + "/account-api".
std::string builtin_api_base_url();

// The path of account-config.json, its folder created when missing; nullopt without an application data folder.
std::optional<std::string> account_config_path();

// The address in effect: the file's "apiBaseUrl" without trailing "/" when it is a text of 7 or more
// characters that begins with "http://" or "https://" (case-sensitive); the built-in address otherwise.
std::string load_api_base_url();

// True when `url` begins with "http://" or "https://", compared case-sensitively.
bool has_http_scheme(std::string_view url);

// `url` without its trailing "/" characters.
std::string without_trailing_slashes(std::string_view url);

// Replaces the file with {"apiBaseUrl": url}; the error says why it could not be written.
[[nodiscard]] std::expected<void, std::string> save_api_base_url(const std::string& url);

}  // namespace tesmoro::commands
