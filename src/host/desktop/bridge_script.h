#pragma once
// The user script the host puts into the main view's top frame: it holds this launch's token, hands the page
// its transport (window.__TESMORO_GTK__) and carries the opener's link-click handling.

#include <string>
#include <string_view>

namespace tesmoro::host {

// The name of the script message handler, window.webkit.messageHandlers[kBridgeHandler].
inline constexpr const char* kBridgeHandler = "tesmoro";

// The script's source with `token` (hex) built in.
std::string bridge_user_script(std::string_view token);

}  // namespace tesmoro::host
