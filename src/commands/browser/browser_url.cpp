#include "commands/browser/browser_url.h"

#include <curl/curl.h>

#include <memory>

namespace tesmoro::commands {

namespace {

struct CurlUrlFree {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
struct CurlTextFree {
  void operator()(char* p) const { curl_free(p); }
};

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_scheme_char(char c) { return is_alpha(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'; }

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
  return out;
}

// Tabs and newlines inside a URL are dropped by the parser, wherever they are.
std::string without_tabs_and_newlines(std::string_view s) {
  std::string out;
  for (char c : s)
    if (c != '\t' && c != '\n' && c != '\r') out.push_back(c);
  return out;
}

// Like the page's parser: a space in the path, query or fragment is encoded; one in the host stays and is
// refused by the parser.
std::string spaces_encoded_after_host(const std::string& url, std::size_t colon) {
  std::size_t start = colon + 1;
  if (url.compare(start, 2, "//") == 0) start += 2;
  const std::size_t path = url.find_first_of("/?#", start);
  if (path == std::string::npos) return url;
  std::string out = url.substr(0, path);
  for (std::size_t i = path; i < url.size(); ++i) {
    if (url[i] == ' ') out += "%20";
    else out.push_back(url[i]);
  }
  return out;
}

}  // namespace

std::expected<WebAddress, std::string> parse_web_address(std::string_view text) {
  auto trimmed = [](unsigned char c) { return c <= 0x20; };
  while (!text.empty() && trimmed(text.front())) text.remove_prefix(1);
  while (!text.empty() && trimmed(text.back())) text.remove_suffix(1);
  if (text.find('\0') != std::string_view::npos) return std::unexpected("invalid character NUL");
  const std::string cleaned = without_tabs_and_newlines(text);

  std::size_t colon = 0;
  while (colon < cleaned.size() && is_scheme_char(cleaned[colon]) && (colon > 0 || is_alpha(cleaned[colon]))) ++colon;
  if (colon == 0 || colon >= cleaned.size() || cleaned[colon] != ':')
    return std::unexpected("relative URL without a base");
  WebAddress address{lower(std::string_view(cleaned).substr(0, colon)), ""};
  const std::string_view rest = std::string_view(cleaned).substr(colon + 1);

  if (address.scheme == "about") {
    address.url = "about:" + std::string(rest);
    return address;
  }
  if (address.scheme != "http" && address.scheme != "https") {
    address.url = cleaned;
    return address;
  }
  std::unique_ptr<CURLU, CurlUrlFree> u(curl_url());
  if (!u) return std::unexpected("out of memory");
  const std::string encoded = spaces_encoded_after_host(cleaned, colon);
  const CURLUcode set = curl_url_set(u.get(), CURLUPART_URL, encoded.c_str(), 0);
  if (set != CURLUE_OK) return std::unexpected(std::string(curl_url_strerror(set)));
  // Host names compare without case; written in lower case, as the page's parser does. An international
  // name stays as typed: the web view turns it into its ASCII form when it loads.
  char* raw = nullptr;
  if (curl_url_get(u.get(), CURLUPART_HOST, &raw, 0) == CURLUE_OK && raw) {
    std::unique_ptr<char, CurlTextFree> host(raw);
    const std::string lowered = lower(host.get());
    if (curl_url_set(u.get(), CURLUPART_HOST, lowered.c_str(), 0) != CURLUE_OK) return std::unexpected("invalid host");
  }
  raw = nullptr;
  const CURLUcode got = curl_url_get(u.get(), CURLUPART_URL, &raw, 0);
  std::unique_ptr<char, CurlTextFree> full(raw);
  if (got != CURLUE_OK || !raw) return std::unexpected(std::string(curl_url_strerror(got)));
  address.url = full.get();
  return address;
}

std::expected<std::string, std::string> parse_browser_url(const std::string& text) {
  auto address = parse_web_address(text);
  if (!address) return std::unexpected("invalid url '" + text + "': " + address.error());
  // Only web pages: a file, script, data or custom-scheme address never reaches a child view.
  if (address->scheme != "http" && address->scheme != "https" && address->scheme != "about")
    return std::unexpected("invalid url '" + text + "': unsupported scheme");
  return std::move(address->url);
}

}  // namespace tesmoro::commands
