/*
 * Decides whether a URL may be fetched, using curl's parser to split it and inet_pton to judge a
 * literal host. transport_allowed asks for the scheme first and looks at the host only for http.
 * No name is looked up, so apart from localhost only literal addresses count as loopback.
 */
#include "platform/loopback_host.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <strings.h>

#include <memory>

namespace tesmoro::platform {

namespace {
struct CurlUrlFree {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};

std::string url_part(std::string_view url, CURLUPart part) {
  std::unique_ptr<CURLU, CurlUrlFree> u(curl_url());
  if (!u) return {};
  const std::string text(url);
  char* value = nullptr;
  if (curl_url_set(u.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK ||
      curl_url_get(u.get(), part, &value, 0) != CURLUE_OK)
    return {};
  std::string out = value;
  curl_free(value);
  return out;
}
}  // namespace

bool is_loopback_host(std::string_view host) {
  if (host.size() == 9 && strncasecmp(host.data(), "localhost", 9) == 0) return true;
  std::string h(host);
  // curl returns an IPv6 host in its brackets, which inet_pton does not accept.
  if (h.size() >= 2 && h.front() == '[' && h.back() == ']') h = h.substr(1, h.size() - 2);
  in_addr v4{};
  if (inet_pton(AF_INET, h.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6{};
  if (inet_pton(AF_INET6, h.c_str(), &v6) == 1) return IN6_IS_ADDR_LOOPBACK(&v6);
  return false;
}

std::string url_host(std::string_view url) { return url_part(url, CURLUPART_HOST); }

std::string url_scheme_of(std::string_view url) { return url_part(url, CURLUPART_SCHEME); }

bool transport_allowed(std::string_view url) {
  const std::string scheme = url_scheme_of(url);
  if (scheme == "https") return true;
  return scheme == "http" && is_loopback_host(url_host(url));
}

}  // namespace tesmoro::platform
