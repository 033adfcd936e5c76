#pragma once
// One HTTP request through libcurl, with TLS verified against the system's trust store. Every choice a caller
// may vary is an option of the call; nothing is shared between calls (each opens its own connection).

#include <chrono>
#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace tesmoro::platform {

struct HttpHeader {
  std::string name;
  std::string value;
};

struct HttpRequest {
  std::string method;               // "GET", "HEAD", "POST", "PUT", "DELETE", ...
  std::string url;
  std::vector<HttpHeader> headers;  // sent in this order, after curl's own
  std::optional<std::string> body;
};

struct HttpOptions {
  bool allow_plain_http = false;  // http as well as https; only for addresses transport_allowed() accepts
  long max_redirects = 0;         // 0: a redirect is the reply itself, never followed
  std::chrono::milliseconds connect_limit{10'000};
  std::chrono::milliseconds total_limit{30'000};
  bool head_only = false;                  // send HEAD and take no body
  bool stop_at_body = false;               // send the method as given, end the transfer where the body starts
  std::size_t max_body_bytes = 1 << 20;    // a longer reply body fails the request
  std::string user_agent;                  // empty: no user-agent header at all
  bool decompress = false;                 // offer and undo gzip/deflate/br
};

struct HttpReply {
  long status = 0;
  std::vector<HttpHeader> headers;  // the final head's, names as sent
  std::string body;
  std::string final_url;
};

// Performs the request on the calling thread, blocking until the reply is in or a limit passes. The error is
// curl's own description ("Failed to connect to 127.0.0.1 port 9 after 0 ms: Couldn't connect to server"),
// or the reply-bound text.
[[nodiscard]] std::expected<HttpReply, std::string> http_request(const HttpRequest& request,
                                                                 const HttpOptions& options);

// The failure text of a reply body over `max_bytes`.
std::string reply_too_large_text(std::size_t max_bytes);

}  // namespace tesmoro::platform
