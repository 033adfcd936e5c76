#pragma once
// Reading the addresses the browser commands are given: an absolute URL, parsed and written back the way the
// page's own URL parser writes it (lower-case scheme and host, "/" as the path of an address without one).

#include <expected>
#include <string>
#include <string_view>

namespace tesmoro::commands {

struct WebAddress {
  std::string scheme;  // lower case, without ":"
  std::string url;     // the address as the parser writes it back
};

// The address when `text` is an absolute URL; otherwise the parser's reason. Spaces and control characters
// around it are dropped first, as a browser's address parser does. Only http, https and about addresses are
// parsed in full; any other scheme comes back as written, for the caller to refuse.
[[nodiscard]] std::expected<WebAddress, std::string> parse_web_address(std::string_view text);

// The address a child view may be sent to: an http, https or about URL as written back by the parser. The
// failure is the whole rejection text, "invalid url '{text}': {reason}".
[[nodiscard]] std::expected<std::string, std::string> parse_browser_url(const std::string& text);

}  // namespace tesmoro::commands
