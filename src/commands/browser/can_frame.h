#pragma once
// Whether a page may be shown inside a frame: one GET whose response head is checked for the headers that
// forbid framing. Advisory, and it errs towards yes: only a clear refusal by the server answers false.

#include <string>

namespace tesmoro::commands {

// False for a text that is no absolute http or https URL, and for a reply with an X-Frame-Options header or
// a first Content-Security-Policy naming frame-ancestors. Any failed request (no answer within 10 s to connect
// or 15 s in all, a refused or untrusted certificate, more than 10 redirects) answers true.
bool browser_can_frame(const std::string& url);

}  // namespace tesmoro::commands
