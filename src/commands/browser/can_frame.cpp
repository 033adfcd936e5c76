#include "commands/browser/can_frame.h"

#include <curl/curl.h>
#include <strings.h>

#include <memory>
#include <optional>

#include "platform/http_request.h"
#include "runtime/blocking.h"

namespace tesmoro::commands {

namespace {

constexpr const char* kProbeUserAgent =
    "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.0 Safari/605.1.15";

struct CurlUrlFree {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
struct CurlTextFree {
  void operator()(char* p) const { curl_free(p); }
};

// The URL as the parser writes it back, when the text is an absolute http or https URL. Surrounding spaces and
// control characters are dropped first, as a browser's address parser does.
std::optional<std::string> probe_address(std::string_view text) {
  auto trimmed = [](unsigned char c) { return c <= 0x20; };
  while (!text.empty() && trimmed(text.front())) text.remove_prefix(1);
  while (!text.empty() && trimmed(text.back())) text.remove_suffix(1);
  if (text.empty() || text.find('\0') != std::string_view::npos) return std::nullopt;
  std::unique_ptr<CURLU, CurlUrlFree> u(curl_url());
  if (!u) return std::nullopt;
  const std::string owned(text);
  if (curl_url_set(u.get(), CURLUPART_URL, owned.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
    return std::nullopt;
  char* raw = nullptr;
  if (curl_url_get(u.get(), CURLUPART_SCHEME, &raw, 0) != CURLUE_OK || !raw) return std::nullopt;
  std::unique_ptr<char, CurlTextFree> scheme(raw);
  if (strcasecmp(scheme.get(), "http") != 0 && strcasecmp(scheme.get(), "https") != 0) return std::nullopt;
  raw = nullptr;
  if (curl_url_get(u.get(), CURLUPART_URL, &raw, 0) != CURLUE_OK || !raw) return std::nullopt;
  std::unique_ptr<char, CurlTextFree> full(raw);
  return std::string(full.get());
}

bool policy_forbids_framing(std::string_view value) {
  std::string lower;
  for (unsigned char c : value) {
    // A value outside visible ASCII is not one a browser would enforce as written.
    if (c != '\t' && (c < 0x20 || c > 0x7e)) return false;
    lower.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c));
  }
  return lower.find("frame-ancestors") != std::string::npos;
}

}  // namespace

bool browser_can_frame(const std::string& url) {
  const std::optional<std::string> address = probe_address(url);
  if (!address) return false;

  platform::HttpRequest request{.method = "GET", .url = *address, .headers = {}, .body = std::nullopt};
  platform::HttpOptions options;
  options.allow_plain_http = true;  // the pages a user opens, wherever they are
  options.max_redirects = 10;
  options.connect_limit = std::chrono::milliseconds(10'000);
  options.total_limit = std::chrono::milliseconds(15'000);
  options.stop_at_body = true;
  options.user_agent = kProbeUserAgent;

  std::expected<platform::HttpReply, std::string> reply;
  {
    runtime::BlockingScope waiting_for_the_site;
    reply = platform::http_request(request, options);
  }
  if (!reply) return true;

  const platform::HttpHeader* policy = nullptr;
  for (const platform::HttpHeader& h : reply->headers) {
    if (strcasecmp(h.name.c_str(), "x-frame-options") == 0) return false;
    if (!policy && strcasecmp(h.name.c_str(), "content-security-policy") == 0) policy = &h;
  }
  // Only the first policy counts; report-only policies never block a frame.
  return !policy || !policy_forbids_framing(policy->value);
}

}  // namespace tesmoro::commands
