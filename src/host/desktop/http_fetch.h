#pragma once
// The HTTP facility: requests the page makes through the host (libcurl on the task pool, TLS verified), so
// the interface can reach any http or https address without the webview's cross-origin limits.
//   fetch {method, url, headers: [[name, value]...], body?: text, bodyBase64?: bool, timeoutMs?} -> request id
//   fetch_send {rid} -> {status, statusText, url, headers} once the response head is in
//   fetch_read_body {rid, onChunk: channel} -> null when the body has ended; chunks arrive on the channel as
//     {"data": base64}
//   fetch_cancel {rid}, fetch_cancel_body {rid} -> null; the request stops at once
// A request the network cannot complete rejects with a text beginning "Failed to fetch".

#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <unordered_map>

#include "app/app.h"
#include "bridge/call.h"

namespace tesmoro::host {

struct FetchRequest;

class HttpFetcher {
 public:
  HttpFetcher(App& app, std::span<const std::string> scope);
  ~HttpFetcher();

  void fetch(bridge::Call& call);
  void fetch_send(bridge::Call& call);
  void fetch_read_body(bridge::Call& call);
  void fetch_cancel(bridge::Call& call);
  void fetch_cancel_body(bridge::Call& call);

 private:
  std::shared_ptr<FetchRequest> find(std::uint64_t rid);
  void forget(std::uint64_t rid);

  App& app_;
  std::vector<std::string> scope_;
  std::mutex mutex_;
  std::uint64_t next_rid_ = 1;
  std::unordered_map<std::uint64_t, std::shared_ptr<FetchRequest>> requests_;
};

}  // namespace tesmoro::host
