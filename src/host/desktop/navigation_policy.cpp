#include "host/desktop/navigation_policy.h"

#include "host/desktop/url_scope.h"

namespace tesmoro::host {

bool is_app_uri(std::string_view uri) {
  if (!uri.starts_with(kAppOrigin)) return false;
  std::string_view rest = uri.substr(kAppOrigin.size());
  // "app://localhost.evil/" and "app://localhost:1/" are other origins.
  return rest.empty() || rest[0] == '/' || rest[0] == '?' || rest[0] == '#';
}

NavigationVerdict classify_navigation(std::string_view uri, bool user_gesture) {
  if (is_app_uri(uri)) return NavigationVerdict::allow;
  std::string scheme = url_scheme(uri);
  if (scheme == "http" || scheme == "https") return NavigationVerdict::check_response;
  // The interface's own iframes may use inline documents; the main frame can never load one.
  if (uri == "about:srcdoc") return NavigationVerdict::allow;
  if ((scheme == "mailto" || scheme == "tel") && user_gesture) return NavigationVerdict::open_externally;
  return NavigationVerdict::refuse;
}

bool main_frame_may_commit(std::string_view uri) { return is_app_uri(uri); }

}  // namespace tesmoro::host
