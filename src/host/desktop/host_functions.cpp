/*
 * Routes the page's host calls: invoke looks the name up in the permission list, then picks a
 * branch by facility and function. A branch answers from the configuration, has the target act on
 * the window or system, or passes the whole call on to the HTTP fetcher, the updater or the
 * directory resolver. Branches that take a call return at once, so a granted name that none of
 * them takes falls through to the not-supported reply at the end.
 */
#include "host/desktop/host_functions.h"

#include <algorithm>

#include "app/version.h"
#include "host/desktop/http_fetch.h"
#include "host/desktop/path_functions.h"
#include "host/desktop/restart.h"
#include "host/desktop/updater.h"
#include "host/desktop/url_scope.h"
#include "wiring/dispatcher.h"

namespace tesmoro::host {

using bridge::Json;
using bridge::Param;
using bridge::read_params;

std::string not_supported(std::string_view name) { return std::string(name) + " is not supported by this host"; }

// The name must already have passed is_host_function, since substr throws when the name is shorter
// than the prefix. "plugin:window|close" leaves "window|close", which splits at the first bar into
// "window" and "close"; a second bar would stay in the function part. The result points into the
// list, so it is valid only while the list is unchanged.
static const PermissionEntry* find_permission(std::span<const PermissionEntry> list, std::string_view name) {
  // "plugin:{facility}|{function}", matched exactly.
  std::string_view rest = name.substr(kHostFunctionPrefix.size());
  std::size_t bar = rest.find('|');
  if (bar == std::string_view::npos) return nullptr;
  std::string_view facility = rest.substr(0, bar);
  std::string_view function = rest.substr(bar + 1);
  auto it = std::find_if(list.begin(), list.end(), [&](const PermissionEntry& e) {
    return e.facility == facility && e.function == function;
  });
  return it == list.end() ? nullptr : &*it;
}

HostFunctions::HostFunctions(App& app, const HostConfiguration& config, HostFunctionTarget& target)
    : app_(app),
      config_(config),
      target_(target),
      http_(std::make_unique<HttpFetcher>(app, config.http_scope)),
      updater_(std::make_unique<Updater>(app, config.updater, config.identity.version, executable_path())) {}

// Defined here because the header only forward-declares HttpFetcher and Updater, and unique_ptr
// needs the complete types to delete them.
HostFunctions::~HostFunctions() = default;

// An empty result is not an error: invoke then tries the window queries such as is_maximized. Both
// toggle names map to the same action.
static std::optional<WindowAction> window_action_named(std::string_view function) {
  if (function == "minimize") return WindowAction::minimize;
  if (function == "maximize") return WindowAction::maximize;
  if (function == "unmaximize") return WindowAction::unmaximize;
  if (function == "toggle_maximize" || function == "internal_toggle_maximize") return WindowAction::toggle_maximize;
  if (function == "close") return WindowAction::close;
  if (function == "start_dragging") return WindowAction::start_dragging;
  return std::nullopt;
}

void HostFunctions::invoke(bridge::Call& call) {
  const std::string& name = call.command;
  const PermissionEntry* entry = find_permission(config_.permissions, name);
  if (!entry) {
    call.reply.reject(command_not_found(name));
    return;
  }
  const std::string_view facility = entry->facility;
  const std::string_view function = entry->function;

  if (facility == "window") {
    if (auto action = window_action_named(function)) {
      target_.window_action(*action);
      call.reply.resolve(Json(nullptr));
      return;
    }
    if (function == "is_maximized") return call.reply.resolve(Json(target_.window_is_maximized()));
    if (function == "is_decorated") return call.reply.resolve(Json(config_.window.decorations));
    if (function == "is_resizable") return call.reply.resolve(Json(config_.window.resizable));
    if (function == "title") return call.reply.resolve(Json(std::string(config_.window.title)));
  } else if (facility == "event") {
    if (function == "listen") {
      // Every global event reaches the page; its listeners live in the page, so the host only hands out ids.
      auto args = read_params(name, call.payload, Param<std::string>{"event"});
      if (!args) return call.reply.reject(args.error());
      // Ids start at 1 and rise by one for each listen; no record is kept, which is why unlisten
      // checks its arguments and has nothing to remove.
      return call.reply.resolve(Json(next_listener_++));
    }
    if (function == "unlisten") {
      auto args = read_params(name, call.payload, Param<std::string>{"event"}, Param<std::uint64_t>{"eventId"});
      if (!args) return call.reply.reject(args.error());
      return call.reply.resolve(Json(nullptr));
    }
    if (function == "emit" || function == "emit_to") {
      auto args = read_params(name, call.payload, Param<std::string>{"event"}, Param<Json>{"payload"});
      if (!args) return call.reply.reject(args.error());
      app_.emit(std::get<0>(*args), std::get<1>(*args));
      return call.reply.resolve(Json(nullptr));
    }
  } else if (facility == "opener" && function == "open_url") {
    auto args = read_params(name, call.payload, Param<std::string>{"url"});
    if (!args) return call.reply.reject(args.error());
    const std::string& url = std::get<0>(*args);
    // The check comes before the target is called, since open_url expects a URL already in scope;
    // a refused one does not reach the system's handler.
    if (!url_in_scope(url, config_.opener_scope))
      return call.reply.reject("Not allowed to open url " + url);
    auto opened = target_.open_url(url);
    if (!opened) return call.reply.reject(opened.error());
    return call.reply.resolve(Json(nullptr));
  } else if (facility == "http") {
    // The fetcher answers the call itself, possibly later, so the branch must return rather than
    // reach the reject at the end.
    if (function == "fetch") return http_->fetch(call);
    if (function == "fetch_send") return http_->fetch_send(call);
    if (function == "fetch_read_body") return http_->fetch_read_body(call);
    if (function == "fetch_cancel") return http_->fetch_cancel(call);
    if (function == "fetch_cancel_body") return http_->fetch_cancel_body(call);
  } else if (facility == "updater") {
    if (function == "check") return updater_->check(call);
    if (function == "download_and_install") return updater_->download_and_install(call);
  } else if (facility == "process" && function == "restart") {
    auto restarted = target_.restart();
    // On success this process is ending; the page's call gets no answer worth waiting for.
    if (!restarted) return call.reply.reject(restarted.error());
    return call.reply.resolve(Json(nullptr));
  } else if (facility == "path" && function == "resolve_directory") {
    return resolve_directory(call);
  } else if (facility == "drop" && function == "local_paths") {
    Json paths = Json::array();
    // File names can hold bytes that are not valid UTF-8, which a JSON string cannot carry, so
    // each path is converted before it goes into the reply.
    for (auto& path : target_.dropped_paths()) paths.push_back(bridge::utf8_lossy(path));
    return call.reply.resolve(paths);
  } else if (facility == "app") {
    if (function == "version") return call.reply.resolve(Json(config_.identity.version));
    if (function == "name") return call.reply.resolve(Json(config_.identity.product_name));
    if (function == "identifier") return call.reply.resolve(Json(config_.identity.identifier));
    if (function == "host_version") return call.reply.resolve(Json(std::string(kVersion)));
    if (function == "supports_multiple_windows") return call.reply.resolve(Json(false));
  }
  call.reply.reject(not_supported(name));
}

}  // namespace tesmoro::host
