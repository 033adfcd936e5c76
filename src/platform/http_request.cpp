/*
 * Performs one blocking HTTP request with a fresh curl handle and returns the last reply head, the
 * body and the final address. http_request sets the options, checks and adds the headers, and runs
 * the transfer, during which curl calls on_header and on_body. Those two write into a Received on
 * the caller's stack, and its flags later tell a deliberate stop from a real failure. Only curl's
 * process-wide initialisation outlives the call.
 */
#include "platform/http_request.h"

#include <curl/curl.h>
#include <strings.h>

#include <memory>

namespace tesmoro::platform {

namespace {
struct CurlFree {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct SlistFree {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

// State the callbacks share with http_request. Both too_big and stopped end in the same curl write
// error, so the flags are what tells them apart.
struct Received {
  std::string body;
  std::size_t max = 0;
  bool too_big = false;
  bool stop_at_body = false;
  bool stopped = false;
  std::vector<HttpHeader> headers;
};

// Returning a count other than len makes curl end the transfer with CURLE_WRITE_ERROR; both early
// returns rely on that.
size_t on_body(char* data, size_t size, size_t n, void* user) {
  auto* r = static_cast<Received*>(user);
  const std::size_t len = size * n;
  if (r->stop_at_body) {
    r->stopped = true;
    return 0;  // the head is all the caller wants
  }
  // The body never grows past max, so the subtraction cannot wrap. With max 10 and 8 bytes held, a
  // chunk of 3 is refused because only 2 fit.
  if (len > r->max - r->body.size()) {
    r->too_big = true;
    return 0;  // aborts the transfer
  }
  r->body.append(data, len);
  return len;
}

// curl passes one whole header line per call, without a terminating NUL, so the length bounds the
// view.
size_t on_header(char* data, size_t size, size_t n, void* user) {
  auto* r = static_cast<Received*>(user);
  const std::size_t len = size * n;
  std::string_view line(data, len);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  // A status line starts a new head (after a 1xx or a followed redirect): only the last one counts.
  if (line.starts_with("HTTP/")) {
    r->headers.clear();
    return len;
  }
  auto colon = line.find(':');
  // Lines without a colon, such as the blank one that ends the head, are skipped but reported as
  // consumed so the transfer goes on.
  if (colon == std::string_view::npos) return len;
  std::string_view value = line.substr(colon + 1);
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  r->headers.push_back({std::string(line.substr(0, colon)), std::string(value)});
  return len;
}

void global_init_once() {
  // A local static is initialised once even when several threads make their first request
  // together.
  static const bool done = [] { return curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; }();
  (void)done;
}
}  // namespace

// A header name for a failure text, without the bytes that made it unusable.
static std::string printable_name(std::string_view name) {
  std::string out;
  for (char c : name) out.push_back(c == '\r' || c == '\n' || c == '\0' ? ' ' : c);
  return out;
}

std::string reply_too_large_text(std::size_t max_bytes) {
  return "the reply is larger than " + std::to_string(max_bytes) + " bytes";
}

std::expected<HttpReply, std::string> http_request(const HttpRequest& request, const HttpOptions& options) {
  // curl takes C strings: a NUL would silently cut the address short.
  if (request.url.find('\0') != std::string::npos) return std::unexpected("the address holds a NUL byte");
  global_init_once();
  std::unique_ptr<CURL, CurlFree> curl(curl_easy_init());
  if (!curl) return std::unexpected("cannot start an HTTP request");
  CURL* c = curl.get();
  char error[CURL_ERROR_SIZE] = {};
  Received received;
  received.max = options.max_body_bytes;
  received.stop_at_body = options.stop_at_body;

  // The same list governs redirects, so an https address cannot lead to plain http unless the
  // caller allowed it.
  const char* protocols = options.allow_plain_http ? "http,https" : "https";
  curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, protocols);
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, protocols);
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, options.max_redirects > 0 ? 1L : 0L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, options.max_redirects);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  // The value 2 requires the certificate to match the host name, on top of the chain check above.
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.connect_limit.count()));
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(options.total_limit.count()));
  // Keeps curl from using signals for timeouts, which is unsuitable in a program with threads.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_FORBID_REUSE, 1L);
  if (!options.user_agent.empty()) curl_easy_setopt(c, CURLOPT_USERAGENT, options.user_agent.c_str());
  // Decoding happens before on_body runs, so max_body_bytes then limits the decoded size.
  if (options.decompress) curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "");
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &received);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &received);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);

  // HEAD comes first, so a body given with it is not sent.
  if (options.head_only || request.method == "HEAD") {
    curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
  } else if (request.body) {
    // The explicit size lets a body contain NUL bytes. curl does not copy the data, so
    // request.body must stay alive until the transfer ends.
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body->size()));
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, request.body->data());
    // POSTFIELDS already implies POST; this replaces only the method word, for example with PUT.
    if (request.method != "POST") curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  } else if (request.method != "GET") {
    curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  }

  // curl's own "Accept" stays; "Expect: 100-continue" would stall a large body on servers that never answer it.
  curl_slist* list = curl_slist_append(nullptr, "Expect:");
  std::unique_ptr<curl_slist, SlistFree> headers(list);
  for (const HttpHeader& h : request.headers) {
    // A header line is one line: CR or LF in a name or value would let a value add headers of its own, and a
    // NUL would cut it short.
    static constexpr std::string_view kNameBreaks("\r\n:\0", 4), kValueBreaks("\r\n\0", 3);
    if (h.name.find_first_of(kNameBreaks) != std::string::npos ||
        h.value.find_first_of(kValueBreaks) != std::string::npos)
      return std::unexpected("header \"" + printable_name(h.name) + "\" holds a line break or a NUL");
    // curl reads "Name:" with nothing after it as an order to drop that header; "Name;" is its
    // form for sending one with an empty value.
    std::string line = h.value.empty() ? h.name + ";" : h.name + ": " + h.value;
    curl_slist* next = curl_slist_append(headers.get(), line.c_str());
    if (!next) return std::unexpected("cannot start an HTTP request");
    // Appending returns the same list head, so ownership is let go first; a plain reset would free
    // the list it is about to hold.
    headers.release();
    headers.reset(next);
  }
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());

  const CURLcode rc = curl_easy_perform(c);
  // Checked before rc, whose text would describe only a generic write error.
  if (received.too_big) return std::unexpected(reply_too_large_text(options.max_body_bytes));
  // A stop at the body is a success although curl reports a write error. The buffer may be empty,
  // and then the code's general text is used.
  if (rc != CURLE_OK && !(rc == CURLE_WRITE_ERROR && received.stopped)) return std::unexpected(std::string(error[0] ? error : curl_easy_strerror(rc)));
  HttpReply reply;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &reply.status);
  char* final_url = nullptr;
  // The address belongs to the curl handle, so it is copied before the handle is freed.
  if (curl_easy_getinfo(c, CURLINFO_EFFECTIVE_URL, &final_url) == CURLE_OK && final_url) reply.final_url = final_url;
  reply.headers = std::move(received.headers);
  reply.body = std::move(received.body);
  return reply;
}

}  // namespace tesmoro::platform
