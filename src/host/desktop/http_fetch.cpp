/*
 * Runs the page's HTTP requests with curl on pool workers and hands the results back in steps.
 * fetch checks the arguments, registers a FetchRequest under a new id and starts the transfer;
 * curl's callbacks then fill in the head and deliver the body, while fetch_send and
 * fetch_read_body answer from what has arrived or park their reply for the worker. Both sides meet
 * in the FetchRequest under its own mutex, and mutex_ guards only the id table and counter. The
 * request mutex may be held when mutex_ is taken, never the other way round.
 */
#include "host/desktop/http_fetch.h"

#include <curl/curl.h>

#include <strings.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <optional>

#include "bridge/base64.h"
#include "host/desktop/url_scope.h"
#include "runtime/blocking.h"

namespace tesmoro::host {

using bridge::Json;
using bridge::Param;
using bridge::read_params;

static constexpr std::size_t kMaxRequestBody = 64 * 1024 * 1024;    // bytes the page may send in one request
static constexpr std::size_t kMaxUnreadBytes = 16 * 1024 * 1024;    // body buffered before the page reads it
static constexpr std::size_t kMaxChannelBacklog = 8 * 1024 * 1024;  // body with the page, not yet taken
static constexpr auto kUnreadLimit = std::chrono::minutes(2);        // a body nobody reads is abandoned
static constexpr auto kBackpressureStep = std::chrono::milliseconds(10);
static constexpr long kConnectTimeoutSeconds = 30;
static constexpr long kMaxRedirects = 20;
static constexpr std::string_view kFailedToFetch = "Failed to fetch";

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// fetch fills in method through timeout_ms before the task is spawned and nothing changes them
// later, so the worker reads them without the lock. The fields after the mutex are used with it
// held. cancelled is atomic because on_progress reads it without the lock in the middle of a
// transfer.
struct FetchRequest {
  std::string method;
  std::string url;
  HeaderList headers;
  std::optional<std::string> body;
  std::optional<std::uint64_t> timeout_ms;

  std::atomic<bool> cancelled{false};
  std::mutex mutex;
  std::condition_variable changed;
  // Response head, complete once the first body byte or the end arrives.
  bool head_done = false;
  long status = 0;
  std::string status_text;
  std::string final_url;
  HeaderList response_headers;
  HeaderList pending_headers;  // the head being received (redirects and 1xx heads are dropped)
  std::string pending_status_text;
  // Body delivery.
  std::optional<std::uint32_t> channel;
  std::deque<std::string> unread;
  std::size_t unread_bytes = 0;
  bool finished = false;
  std::string error;  // set with finished when the transfer failed
  std::optional<bridge::ReplyHandle> send_reply;
  std::optional<bridge::ReplyHandle> body_reply;
};

// Accepts visible ASCII without separators, and not an empty string. "X-Id" passes while "X Id"
// and "X:Id" fail, so a method or header name cannot break up the line it is written into.
static bool is_token(std::string_view s) {
  if (s.empty()) return false;
  for (unsigned char c : s)
    if (c <= 0x20 || c >= 0x7f || std::string_view("\"(),/:;<=>?@[\\]{}").find(static_cast<char>(c)) != std::string_view::npos)
      return false;
  return true;
}

// CR or LF would end the header line early and start another, and a NUL would cut the value short
// when run_transfer passes the line as a C string. An empty value is accepted.
static bool is_header_value(std::string_view s) {
  for (unsigned char c : s)
    if (c == '\r' || c == '\n' || c == '\0') return false;
  return true;
}

static Json head_json(const FetchRequest& r, std::uint64_t rid) {
  Json headers = Json::array();
  for (const auto& [k, v] : r.response_headers) headers.push_back(Json::array({k, v}));
  return Json{{"status", r.status}, {"statusText", r.status_text}, {"url", r.final_url}, {"headers", headers},
              {"rid", rid}};
}

HttpFetcher::HttpFetcher(App& app, std::span<const std::string> scope) : app_(app), scope_(scope.begin(), scope.end()) {}
HttpFetcher::~HttpFetcher() = default;

// Returns a shared pointer so the request outlives its table entry: callers lock the request after
// mutex_ is released, and a forget in between cannot free it under them.
std::shared_ptr<FetchRequest> HttpFetcher::find(std::uint64_t rid) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = requests_.find(rid);
  return it == requests_.end() ? nullptr : it->second;
}

void HttpFetcher::forget(std::uint64_t rid) {
  std::lock_guard<std::mutex> lock(mutex_);
  requests_.erase(rid);
}

struct Transfer {
  App* app;
  FetchRequest* request;
};

// curl calls this once per header line, for redirects as well as the last response. A status line
// clears the pending head, so only the newest response's headers remain. "HTTP/1.1 404 Not Found"
// has its spaces at 8 and 12, which leaves "Not Found"; a line without a second space gives an
// empty text.
static size_t on_header(char* data, size_t size, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  std::string_view line(data, size * n);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  std::lock_guard<std::mutex> lock(t->request->mutex);
  FetchRequest& r = *t->request;
  if (line.starts_with("HTTP/")) {
    r.pending_headers.clear();
    std::size_t sp1 = line.find(' ');
    std::size_t sp2 = sp1 == std::string_view::npos ? sp1 : line.find(' ', sp1 + 1);
    r.pending_status_text = sp2 == std::string_view::npos ? "" : std::string(line.substr(sp2 + 1));
  } else if (std::size_t colon = line.find(':'); colon != std::string_view::npos) {
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    r.pending_headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
  }
  return size * n;
}

// The head is final once the body starts or the transfer ends; answers a waiting fetch_send. Lock held.
static void complete_head(CURL* curl, FetchRequest& r, std::uint64_t rid) {
  if (r.head_done) return;
  r.head_done = true;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &r.status);
  char* url = nullptr;
  curl_easy_getinfo(curl, CURLINFO_EFFECTIVE_URL, &url);
  r.final_url = url ? url : r.url;
  r.status_text = std::move(r.pending_status_text);
  r.response_headers = std::move(r.pending_headers);
  if (r.send_reply) {
    r.send_reply->resolve(head_json(r, rid));
    r.send_reply.reset();
  }
}

struct WriteContext {
  Transfer transfer;
  CURL* curl;
  std::uint64_t rid;
};

static void send_chunk(App& app, FetchRequest& r, std::string_view bytes) {
  app.channel(bridge::ChannelRef{*r.channel}).send(Json{{"data", bridge::base64_encode(bytes)}});
}

// Runs on the worker for each piece of body. Without a channel the bytes go to unread; with one
// they are sent straight on, and since fetch_read_body empties unread under the same lock, the
// order holds. Returning 0 for a non-empty chunk makes curl fail the transfer with a write error.
static size_t on_body(char* data, size_t size, size_t n, void* user) {
  auto* w = static_cast<WriteContext*>(user);
  FetchRequest& r = *w->transfer.request;
  App& app = *w->transfer.app;
  std::unique_lock<std::mutex> lock(r.mutex);
  complete_head(w->curl, r, w->rid);
  std::string_view chunk(data, size * n);
  if (!r.channel) {
    // Keep the body until the page asks for it, within a bound; a body nobody reads ends the transfer.
    auto give_up = std::chrono::steady_clock::now() + kUnreadLimit;
    // With 16,770,000 bytes held, a chunk of 16,384 would make 16,786,384, over the limit of
    // 16,777,216, so the worker waits. The wait releases the lock, which lets fetch_read_body or
    // fetch_cancel in; the deadline is fixed once per chunk, so wake-ups do not extend it.
    while (!r.channel && !r.cancelled && r.unread_bytes + chunk.size() > kMaxUnreadBytes)
      if (r.changed.wait_until(lock, give_up) == std::cv_status::timeout) return 0;
    if (r.cancelled) return 0;
    if (!r.channel) {
      r.unread.emplace_back(chunk);
      r.unread_bytes += chunk.size();
      return chunk.size();
    }
  }
  // A page that falls behind holds up this request only.
  while (app.host().channel_backlog(*r.channel) > kMaxChannelBacklog && !r.cancelled)
    r.changed.wait_for(lock, kBackpressureStep);
  if (r.cancelled) return 0;
  send_chunk(app, r, chunk);
  return chunk.size();
}

// curl also calls this while no data is moving, so a cancel takes effect during a stalled connect
// or read as well. A non-zero result aborts the transfer.
static int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<FetchRequest*>(user)->cancelled ? 1 : 0;
}

struct CurlFree {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct SlistFree {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

// Runs one request to its end on a pool worker.
static void run_transfer(App& app, std::shared_ptr<FetchRequest> request, std::uint64_t rid,
                         std::function<void()> forget) {
  runtime::BlockingScope waiting_on_the_network;
  FetchRequest& r = *request;
  std::unique_ptr<CURL, CurlFree> curl(curl_easy_init());
  std::unique_ptr<curl_slist, SlistFree> headers;
  char error[CURL_ERROR_SIZE] = {};
  WriteContext ctx{{&app, &r}, curl.get(), rid};
  CURLcode rc = CURLE_FAILED_INIT;
  if (curl) {
    CURL* c = curl.get();
    curl_easy_setopt(c, CURLOPT_URL, r.url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, kMaxRedirects);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
    if (r.timeout_ms) curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(*r.timeout_ms));
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
    if (r.method == "HEAD") curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
    else if (r.method != "GET") curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, r.method.c_str());
    if (r.body) {
      // The explicit size lets the body contain NUL bytes. curl does not copy the data, so r.body
      // must stay unchanged until the transfer ends.
      curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(r.body->size()));
      curl_easy_setopt(c, CURLOPT_POSTFIELDS, r.body->data());
    }
    curl_slist* list = nullptr;
    bool has_accept = false;
    for (const auto& [k, v] : r.headers) {
      // To curl, "Name;" means a header with an empty value, while "Name:" would drop the header.
      // So X-A with no value becomes "X-A;", and a filled one becomes "Accept: text/html".
      std::string line = k + (v.empty() ? ";" : ": " + v);
      list = curl_slist_append(list, line.c_str());
      if (strcasecmp(k.c_str(), "accept") == 0) has_accept = true;
    }
    // curl adds "Expect: 100-continue" to large bodies, which some servers never answer.
    list = curl_slist_append(list, "Expect:");
    if (!has_accept) list = curl_slist_append(list, "Accept: */*");
    headers.reset(list);
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, list);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &ctx.transfer);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &ctx);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, on_progress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &r);
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    rc = curl_easy_perform(c);
  }

  std::lock_guard<std::mutex> lock(r.mutex);
  r.finished = true;
  // Tested before rc, because a cancel makes a callback abort and curl then reports an error that
  // would read as a network failure.
  if (r.cancelled) r.error = "Request cancelled";
  else if (rc != CURLE_OK)
    r.error = std::string(kFailedToFetch) + ": " + (error[0] ? error : curl_easy_strerror(rc));
  // A failure nobody has asked for yet (a refused connection fails before the page's fetch_send arrives)
  // stays until fetch_send reads it. The entry goes before any answer: once the caller has its answer the
  // fetcher may be gone.
  const bool failed_before_head = !r.error.empty() && !r.head_done;
  // When no reply is waiting the entry stays, so that a later fetch_read_body can still collect
  // the buffered body.
  if (r.body_reply || (failed_before_head && r.send_reply)) forget();
  // Covers a response without a body, such as a 204, for which on_body never ran. A send_reply
  // still parked after this belongs to a request that failed before its head.
  if (r.error.empty()) complete_head(curl.get(), r, rid);
  if (r.send_reply) {
    r.send_reply->reject(r.error);
    r.send_reply.reset();
  }
  if (r.body_reply) {
    if (r.error.empty()) r.body_reply->resolve(Json(nullptr));
    else r.body_reply->reject(r.error);
    r.body_reply.reset();
  }
  r.changed.notify_all();
}

void HttpFetcher::fetch(bridge::Call& call) {
  auto args = read_params(call.command, call.payload, Param<std::string>{"method"}, Param<std::string>{"url"});
  if (!args) return call.reply.reject(args.error());
  auto& [method, url] = *args;
  const Json& given = *call.payload.json;
  auto member = [&](const char* key) { return given.contains(key) ? given[key] : Json(); };
  Json headers = member("headers");
  Json body_value = member("body");
  Json timeout = member("timeoutMs");
  if (!body_value.is_null() && !body_value.is_string()) return call.reply.reject("Invalid body: expected a string");
  if (!timeout.is_null() && !timeout.is_number_unsigned()) return call.reply.reject("Invalid timeoutMs");
  std::optional<std::string> body;
  if (body_value.is_string()) body = body_value.get<std::string>();
  const bool body_base64 = member("bodyBase64") == Json(true);
  std::optional<std::uint64_t> timeout_ms;
  if (!timeout.is_null()) timeout_ms = timeout.get<std::uint64_t>();
  // The scope is checked before anything touches the network.
  if (!url_in_scope(url, scope_)) return call.reply.reject("url not allowed on the configured scope: " + url);
  if (!is_token(method)) return call.reply.reject("Invalid HTTP method: " + method);
  auto request = std::make_shared<FetchRequest>();
  for (char& ch : method) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  request->method = method;
  request->url = url;
  request->timeout_ms = timeout_ms;
  if (!headers.is_null()) {
    if (!headers.is_array()) return call.reply.reject("Invalid headers: expected a list of [name, value] pairs");
    for (const Json& pair : headers) {
      if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string() || !pair[1].is_string())
        return call.reply.reject("Invalid headers: expected a list of [name, value] pairs");
      std::string name = pair[0].get<std::string>(), value = pair[1].get<std::string>();
      if (!is_token(name) || !is_header_value(value)) return call.reply.reject("Invalid header: " + name);
      request->headers.emplace_back(std::move(name), std::move(value));
    }
  }
  if (body) {
    // A cheap bound before decoding. 64 MiB is 67,108,864 bytes, whose base64 form takes
    // 89,478,488 characters; the limit works out at 89,478,489, so a body of exactly the maximum
    // size passes. Plain text may pass here while still too long, and the check after decoding
    // catches it.
    if (body->size() > kMaxRequestBody * 4 / 3 + 4) return call.reply.reject("The request body is too large");
    if (body_base64) {
      auto bytes = bridge::base64_decode(*body);
      if (!bytes) return call.reply.reject("The request body is not valid base64");
      request->body = std::move(*bytes);
    } else {
      request->body = std::move(*body);
    }
    if (request->body->size() > kMaxRequestBody) return call.reply.reject("The request body is too large");
  }
  std::uint64_t rid;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    rid = next_rid_++;
    requests_[rid] = request;
  }
  // The entry is in the table before the page learns the id, so a later call cannot come too early
  // to find it. fetch_send starts nothing; it only waits for the head.
  app_.tasks().spawn([this, request, rid]() { run_transfer(app_, request, rid, [this, rid] { forget(rid); }); });
  call.reply.resolve(Json(rid));
}

static std::optional<std::uint64_t> read_rid(bridge::Call& call) {
  auto args = read_params(call.command, call.payload, Param<std::uint64_t>{"rid"});
  if (!args) {
    call.reply.reject(args.error());
    return std::nullopt;
  }
  return std::get<0>(*args);
}

void HttpFetcher::fetch_send(bridge::Call& call) {
  auto rid = read_rid(call);
  if (!rid) return;
  auto r = find(*rid);
  if (!r) return call.reply.reject("Unknown request " + std::to_string(*rid));
  std::lock_guard<std::mutex> lock(r->mutex);
  // The head is given even when the transfer has failed since: that error is left for
  // fetch_read_body. Finished without a head, tested next, means failure, as a successful end
  // completes the head under the same lock.
  if (r->head_done) return call.reply.resolve(head_json(*r, *rid));
  if (r->finished) {
    forget(*rid);
    return call.reply.reject(r->error);
  }
  if (r->send_reply) return call.reply.reject("The request was sent already");
  r->send_reply.emplace(std::move(call.reply));
}

void HttpFetcher::fetch_read_body(bridge::Call& call) {
  auto args = read_params(call.command, call.payload, Param<std::uint64_t>{"rid"}, Param<bridge::ChannelRef>{"onChunk"});
  if (!args) return call.reply.reject(args.error());
  auto [rid, channel] = *args;
  auto r = find(rid);
  if (!r) return call.reply.reject("Unknown request " + std::to_string(rid));
  std::lock_guard<std::mutex> lock(r->mutex);
  if (r->channel || r->body_reply) return call.reply.reject("The body is being read already");
  // Set before the flush, because send_chunk reads it. on_body is kept out by the lock meanwhile,
  // so buffered chunks go out ahead of newer ones, and the notify wakes it if it was waiting for
  // room. The channel is not cleared again, so a body can be read once.
  r->channel = channel.id;
  for (const std::string& chunk : r->unread) send_chunk(app_, *r, chunk);
  r->unread.clear();
  r->unread_bytes = 0;
  r->changed.notify_all();
  if (r->finished) {
    forget(rid);
    if (r->error.empty()) return call.reply.resolve(Json(nullptr));
    return call.reply.reject(r->error);
  }
  r->body_reply.emplace(std::move(call.reply));
}

// An unknown or already forgotten id still resolves, so the page may cancel twice or after the
// end.
void HttpFetcher::fetch_cancel(bridge::Call& call) {
  auto rid = read_rid(call);
  if (!rid) return;
  if (auto r = find(*rid)) {
    r->cancelled = true;
    // The lock is taken between setting the flag and the notify: a worker that has just tested the
    // flag is then already waiting and cannot miss the wake-up.
    std::lock_guard<std::mutex> lock(r->mutex);
    r->changed.notify_all();
    if (r->finished) forget(*rid);
  }
  call.reply.resolve(Json(nullptr));
}

void HttpFetcher::fetch_cancel_body(bridge::Call& call) { fetch_cancel(call); }

}  // namespace tesmoro::host
