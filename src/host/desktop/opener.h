#pragma once
// Opens a URL with the user's default handler for its scheme. The URL is handed over as one argument of the
// handler's own command line: no shell ever sees it.

#include <expected>
#include <string>

namespace tesmoro::host {

[[nodiscard]] std::expected<void, std::string> open_with_system(const std::string& url);

}  // namespace tesmoro::host
