#pragma once
// URL checks of the host functions: the scheme of a URL and the allow patterns of a function's scope.

#include <span>
#include <string>
#include <string_view>

namespace tesmoro::host {

// The URL's scheme, lower-cased; empty when the text does not start with a valid scheme and ":".
std::string url_scheme(std::string_view url);

// True when `url` matches one of the patterns: "scheme:*" (any URL of that scheme), "scheme://*" and
// "scheme://**" (any URL of that scheme with a host). URLs holding whitespace or control characters, and
// http(s) URLs that curl cannot parse or that have no host, match nothing.
bool url_in_scope(std::string_view url, std::span<const std::string> patterns);

}  // namespace tesmoro::host
