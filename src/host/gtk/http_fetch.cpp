/*
 * Rejects each of the five fetch commands immediately with not_supported, built from the call's
 * own command name. No method reads the stored app or scope, so the calls depend on no order and
 * leave nothing to cancel.
 */
#include "host/gtk/http_fetch.h"

#include "host/gtk/host_functions.h"

namespace tesmoro::host {

HttpFetcher::HttpFetcher(App& app, std::span<const std::string> scope) : app_(app), scope_(scope.begin(), scope.end()) {}
HttpFetcher::~HttpFetcher() = default;
void HttpFetcher::fetch(bridge::Call& call) { call.reply.reject(not_supported(call.command)); }
void HttpFetcher::fetch_send(bridge::Call& call) { call.reply.reject(not_supported(call.command)); }
void HttpFetcher::fetch_read_body(bridge::Call& call) { call.reply.reject(not_supported(call.command)); }
void HttpFetcher::fetch_cancel(bridge::Call& call) { call.reply.reject(not_supported(call.command)); }
void HttpFetcher::fetch_cancel_body(bridge::Call& call) { call.reply.reject(not_supported(call.command)); }

}  // namespace tesmoro::host
