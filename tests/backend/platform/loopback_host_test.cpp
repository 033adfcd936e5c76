/*
 * Pins which URLs transport_allowed accepts: https to a public host, but plain http only to
 * loopback names and addresses.
 */
#include "platform/loopback_host.h"

#include <gtest/gtest.h>

using tesmoro::platform::transport_allowed;

TEST(LoopbackHost, PlainHttpOnlyToThisMachine) {
  for (const char* url : {"https://example.org/x", "http://127.0.0.1:8080/x", "http://127.9.8.7/", "http://localhost/",
                          "http://LOCALHOST:1/", "http://[::1]:9/", "HTTPS://example.org"})
    EXPECT_TRUE(transport_allowed(url)) << url;
  // In the '@' case the loopback address is only user information; the host is example.org.
  for (const char* url : {"http://example.org/", "http://127.0.0.1.example.org/", "http://127.evil/",
                          "http://128.0.0.1/", "http://[::2]/", "http://localhost.example.org/", "ftp://127.0.0.1/",
                          "http://127.0.0.1@example.org/", "http:", "not a url", ""})
    EXPECT_FALSE(transport_allowed(url)) << url;
}
