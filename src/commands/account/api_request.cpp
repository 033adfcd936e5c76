/*
 * Sends one JSON request to the account service and returns its status with the parsed body.
 * api_request checks the method and the transport before it builds anything, then blocks until the
 * reply or a limit. Only a refused or failed request is an error; an HTTP status such as 401 comes
 * back as a normal reply for the caller to judge, often with text_member.
 */
#include "commands/account/api_request.h"

#include <atomic>

#include "platform/loopback_host.h"
#include "runtime/blocking.h"

namespace tesmoro::commands {

using bridge::Json;

// A sync blob holds the hosts, credentials, AI keys and preferences: megabytes at the very most.
static constexpr std::size_t kMaxReplyBytes = 32 * 1024 * 1024;

// Shared by the whole process and read anew for each request, so a change applies to later
// requests and not to one already under way.
static std::atomic<std::int64_t> g_connect_ms{AccountRequestLimits{}.connect.count()};
static std::atomic<std::int64_t> g_total_ms{AccountRequestLimits{}.total.count()};

AccountRequestLimits account_request_limits() {
  return {std::chrono::milliseconds(g_connect_ms.load()), std::chrono::milliseconds(g_total_ms.load())};
}

void set_account_request_limits(AccountRequestLimits limits) {
  g_connect_ms = limits.connect.count();
  g_total_ms = limits.total.count();
}

std::string plain_http_refused_text(const std::string& base) {
  return "the account service must be reached over https (plain http only on this machine): " + base;
}

std::string cannot_reach_text(const std::string& error) { return "Cannot reach the server: " + error; }

// A body that is no object, a missing member and a member of another type all give nullopt, so
// callers need a single fallback.
std::optional<std::string> text_member(const Json& body, const char* key) {
  if (!body.is_object()) return std::nullopt;
  auto it = body.find(key);
  if (it == body.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

static bool known_method(const std::string& m) { return m == "GET" || m == "PUT" || m == "POST" || m == "DELETE"; }

std::expected<ApiReply, std::string> api_request(const std::string& base, const ApiCall& call) {
  if (!known_method(call.method)) return std::unexpected("bad method");
  const std::string url = base + call.path;
  const bool plain = platform::url_scheme_of(url) == "http";
  // This comes before the token is put into a header, so a refused address never receives it.
  if (plain && !platform::transport_allowed(url)) return std::unexpected(plain_http_refused_text(base));

  platform::HttpRequest request{call.method, url, {}, std::nullopt};
  request.headers.push_back({"content-type", "application/json"});
  for (const auto& h : call.extra_headers) request.headers.push_back(h);
  if (call.token) request.headers.push_back({"authorization", "Bearer " + *call.token});
  if (call.body) request.body = bridge::write_json(*call.body);

  const AccountRequestLimits limits = account_request_limits();
  platform::HttpOptions options;
  options.allow_plain_http = plain;
  // With no redirects allowed, the token and body are not carried on to an address the check above
  // never saw.
  options.max_redirects = 0;
  options.connect_limit = limits.connect;
  options.total_limit = limits.total;
  options.max_body_bytes = kMaxReplyBytes;

  std::expected<platform::HttpReply, std::string> reply;
  {
    // The scope covers the blocking request alone and ends before the reply is parsed.
    runtime::BlockingScope waiting_for_the_service;
    reply = platform::http_request(request, options);
  }
  if (!reply) return std::unexpected(reply.error());
  ApiReply out;
  out.status = static_cast<std::uint16_t>(reply->status);
  out.body = Json::parse(reply->body, nullptr, false);
  // A body that is not JSON, such as a proxy's HTML page, becomes null, so the status still
  // reaches the caller.
  if (out.body.is_discarded()) out.body = nullptr;
  return out;
}

}  // namespace tesmoro::commands
