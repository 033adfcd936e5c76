#pragma once
// Everything a host needs before it opens its window, fixed at build time.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tesmoro {

struct Identity {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::string package_name;
  std::string package_description;
};

struct WindowRecord {
  std::string_view label;
  std::string_view url;  // an entry of the embedded interface files
  std::string_view title;
  int width = 0;  // initial inner size, logical pixels
  int height = 0;
  int min_width = 0;
  int min_height = 0;
  bool decorations = true;
  bool shadow = true;
  bool drag_drop_enabled = true;
  bool resizable = true;
  bool maximized = false;
  bool visible = true;
  bool focus = true;
};

struct BuildSettings {
  std::string dev_url;     // development server, used by development builds only
  std::string dist_folder; // the interface output folder, relative to config/
};

// Which URL patterns a host function's URL argument must match.
enum class PermissionScope { none, http, opener };

struct PermissionEntry {
  std::string_view facility;
  std::string_view function;
  PermissionScope scope;
};

struct UpdateSettings {
  std::vector<std::string> endpoints;  // manifest addresses, tried in order
  std::string pubkey;                  // base64 of a minisign public-key file; empty: updates refused
};

struct WindowIcon {
  int width = 0;
  int height = 0;
  std::span<const unsigned char> rgba;  // width * height * 4 bytes
};

struct HostConfiguration {
  Identity identity;
  WindowRecord window;
  BuildSettings build;
  std::vector<std::string> bundle_icons;
  WindowIcon window_icon;
  std::span<const PermissionEntry> permissions;  // in key order
  std::vector<std::string> http_scope;    // allowed URL patterns of the HTTP facility's functions
  std::vector<std::string> opener_scope;  // allowed URL patterns of the opener
  UpdateSettings updater;
};

// The permission list, in key order ("plugin:" + facility + "|" + function).
std::span<const PermissionEntry> permission_list();

// Builds the whole configuration. Runs on the context-creation thread.
HostConfiguration build_context();

}  // namespace tesmoro
