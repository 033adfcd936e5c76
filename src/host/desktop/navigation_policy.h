#pragma once
// Where the main view may go. It shows only the embedded interface at app://localhost/: a remote page in it
// would hold every command. Links to the web, mail and phone go to the system's handler instead.

#include <string_view>

namespace tesmoro::host {

// The origin of the embedded interface.
inline constexpr std::string_view kAppOrigin = "app://localhost";

enum class NavigationVerdict {
  allow,            // the embedded interface
  check_response,   // http(s): allowed in frames; a main-frame load is stopped when its response arrives
  open_externally,  // handed to the system opener, not loaded
  refuse,
};

// True when `uri` is a page of the embedded interface (scheme "app", host "localhost").
bool is_app_uri(std::string_view uri);

// The verdict on a navigation request for `uri` in the main view (any of its frames).
NavigationVerdict classify_navigation(std::string_view uri, bool user_gesture);

// The verdict on a main-frame response for `uri`: only the embedded interface may commit there.
bool main_frame_may_commit(std::string_view uri);

}  // namespace tesmoro::host
