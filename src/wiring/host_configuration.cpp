/*
 * Gathers the host's start-up settings from constants, two included lists and an embedded icon
 * into one HostConfiguration. run() calls build_context on a separate thread and moves the result
 * into the launcher.
 */
#include "wiring/host_configuration.h"

#include "app/version.h"
#include "config/update_settings.h"
#include "platform/paths.h"

extern "C" const unsigned char tesmoro_window_icon_rgba[];

namespace tesmoro {

static constexpr int kWindowIconSide = 32;  // pixels

static constexpr PermissionEntry kPermissions[] = {
#include "config/permissions.inc"
};
// An entry added to or dropped from the included list stops the build until this number is changed
// with it.
static_assert(std::size(kPermissions) == 111, "the permission list grants 111 host functions");

static constexpr WindowRecord kWindow =
#include "config/window.inc"
    ;

std::span<const PermissionEntry> permission_list() { return kPermissions; }

HostConfiguration build_context() {
  HostConfiguration config;
  config.identity = {kProductName, kVersion, platform::kAppIdentifier, kPackageName,
                     "Native SSH client with integrated terminal, SFTP and a web-based plugin system"};
  config.window = kWindow;
  config.build = {"http://127.0.0.1:1420/", "../dist"};
  config.bundle_icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
                         "icons/icon.ico"};
  // The icon array is declared without a size, so its length is given here: 32 * 32 * 4 = 4096
  // bytes, which the array must hold.
  config.window_icon = {kWindowIconSide, kWindowIconSide,
                        std::span(tesmoro_window_icon_rgba, kWindowIconSide * kWindowIconSide * 4)};
  config.updater.endpoints.assign(std::begin(config::kUpdateEndpoints), std::end(config::kUpdateEndpoints));
  config.updater.pubkey = config::kUpdatePubkey;
  // Only a view is stored; it stays valid when the configuration is moved because kPermissions is
  // static.
  config.permissions = kPermissions;
  config.http_scope = {"https://**", "http://**"};
  config.opener_scope = {"mailto:*", "tel:*", "http://*", "https://*"};
  return config;
}

}  // namespace tesmoro
