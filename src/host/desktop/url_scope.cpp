/*
 * Decides whether a URL falls under a list of allow patterns. The URL is first screened for
 * forbidden characters and a valid scheme, then the patterns are tried in turn until one accepts.
 * Curl is asked only for the "//" patterns, to confirm a host.
 */
#include "host/desktop/url_scope.h"

#include <curl/curl.h>

#include <cctype>
#include <memory>

namespace tesmoro::host {

std::string url_scheme(std::string_view url) {
  std::size_t colon = url.find(':');
  if (colon == 0 || colon == std::string_view::npos) return {};
  std::string scheme;
  for (std::size_t i = 0; i < colon; ++i) {
    unsigned char c = static_cast<unsigned char>(url[i]);
    // Digits and signs count only after the first character: "a1:" gives "a1", "1a:" gives an
    // empty scheme.
    bool ok = std::isalpha(c) || (i > 0 && (std::isdigit(c) || c == '+' || c == '-' || c == '.'));
    if (!ok) return {};
    scheme.push_back(static_cast<char>(std::tolower(c)));
  }
  return scheme;
}

static bool has_unsafe_characters(std::string_view url) {
  // Read as unsigned, so bytes from 0x80 up pass instead of comparing as negative numbers.
  for (unsigned char c : url)
    if (c <= 0x20 || c == 0x7f) return true;
  return false;
}

struct CurlUrlFree {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};

// A URL with a scheme that needs a host: curl must parse it and find one.
static bool has_host(std::string_view url) {
  std::unique_ptr<CURLU, CurlUrlFree> u(curl_url());
  if (!u) return false;
  std::string text(url);
  // The flag lets curl parse schemes it has no protocol support for.
  if (curl_url_set(u.get(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) return false;
  char* host = nullptr;
  if (curl_url_get(u.get(), CURLUPART_HOST, &host, 0) != CURLUE_OK || !host) return false;
  bool ok = host[0] != '\0';
  curl_free(host);
  return ok;
}

bool url_in_scope(std::string_view url, std::span<const std::string> patterns) {
  if (url.empty() || has_unsafe_characters(url)) return false;
  std::string scheme = url_scheme(url);
  if (scheme.empty()) return false;
  for (const std::string& pattern : patterns) {
    std::string_view p = pattern;
    std::string pattern_scheme = url_scheme(p);
    if (pattern_scheme != scheme) continue;
    std::string_view rest = p.substr(pattern_scheme.size() + 1);
    if (rest == "*") return true;
    if ((rest == "//*" || rest == "//**") && url.substr(scheme.size() + 1).starts_with("//") && has_host(url))
      return true;
  }
  return false;
}

}  // namespace tesmoro::host
