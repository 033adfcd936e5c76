#include "commands/browser/can_frame.h"

#include <strings.h>

#include <optional>

#include "commands/browser/browser_url.h"
#include "platform/http_request.h"
#include "runtime/blocking.h"

namespace tesmoro::commands {

namespace {

constexpr const char* kProbeUserAgent =
    "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.0 Safari/605.1.15";

// The URL as the parser writes it back, when the text is an absolute http or https URL.
std::optional<std::string> probe_address(std::string_view text) {
  auto address = parse_web_address(text);
  if (!address || (address->scheme != "http" && address->scheme != "https")) return std::nullopt;
  return std::move(address->url);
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
