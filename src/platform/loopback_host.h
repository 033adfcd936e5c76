#pragma once
// Which addresses may be reached without TLS: only this machine's own loopback addresses, where nobody else
// can read or change the traffic. Everything else must use https.

#include <string>
#include <string_view>

namespace tesmoro::platform {

// True for "localhost" (any case), an IPv4 address in 127.0.0.0/8 written as four decimal numbers, and the
// IPv6 loopback address (bracketed or not). A name like "127.0.0.1.example.com" is a DNS name, not loopback.
bool is_loopback_host(std::string_view host);

// The host part of an absolute URL as curl parses it; empty when the text is no URL or has no host.
std::string url_host(std::string_view url);

// The URL's scheme as curl parses it, lower-cased; empty when the text is no URL.
std::string url_scheme_of(std::string_view url);

// True when the URL is https, or http to a loopback host: the one rule for every request the backend makes.
bool transport_allowed(std::string_view url);

}  // namespace tesmoro::platform
