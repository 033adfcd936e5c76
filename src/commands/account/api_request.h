#pragma once
// Requests to the account service: one JSON request, one (status, JSON body) reply, a connection of its own.
//
// Only https leaves this machine: a base address that is plain http to anything but a loopback host is refused
// before anything is sent, since the requests carry passwords and bearer tokens. Redirects are not followed
// (a redirect could carry the password elsewhere); replies are bounded; a stalled service fails the request
// after the time limits below.

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "bridge/json.h"
#include "platform/http_request.h"

namespace tesmoro::commands {

struct ApiCall {
  std::string method;  // "GET", "PUT", "POST" or "DELETE"
  std::string path;    // begins with "/"
  std::optional<std::string> token;
  std::vector<platform::HttpHeader> extra_headers;  // sent in order, after "content-type"
  std::optional<bridge::Json> body;
};

struct ApiReply {
  std::uint16_t status = 0;
  bridge::Json body;  // null when the body is empty or no JSON
};

struct AccountRequestLimits {
  std::chrono::milliseconds connect{10'000};
  std::chrono::milliseconds total{30'000};
};

// The limits in effect. Only the test host changes them (so a stalled-service test takes seconds, not half a
// minute); the desktop program keeps the defaults.
AccountRequestLimits account_request_limits();
void set_account_request_limits(AccountRequestLimits limits);

// The failure text for a base address that would send the request without TLS to another machine.
std::string plain_http_refused_text(const std::string& base);

// "Cannot reach the server: " + the request's failure text: every account command's reply to a failed request.
std::string cannot_reach_text(const std::string& error);

// The member `key` of a reply body when the body is an object and the member a text.
std::optional<std::string> text_member(const bridge::Json& body, const char* key);

// Sends `call` to `base` + path and waits for the reply (counted as blocking by the task pool). The error is
// "bad method", the plain-http refusal, or the HTTP client's own text.
[[nodiscard]] std::expected<ApiReply, std::string> api_request(const std::string& base, const ApiCall& call);

}  // namespace tesmoro::commands
