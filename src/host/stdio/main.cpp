#include <charconv>
#include <cstdlib>
#include <cstring>

#include "commands/account/api_request.h"
#include "host/stdio/stdio_host.h"

// The test host only: TESMORO_TEST_ACCOUNT_LIMIT_MS shortens the account service's connect and total limits,
// so a test of a stalled service waits seconds rather than half a minute. The desktop program reads no such
// variable.
static void apply_test_limits() {
  const char* text = std::getenv("TESMORO_TEST_ACCOUNT_LIMIT_MS");
  if (!text) return;
  long ms = 0;
  auto [end, ec] = std::from_chars(text, text + std::strlen(text), ms);
  if (ec != std::errc() || *end != '\0' || ms <= 0) return;
  tesmoro::commands::set_account_request_limits({std::chrono::milliseconds(ms), std::chrono::milliseconds(ms)});
}

int main() {
  apply_test_limits();
  tesmoro::host::StdioLauncher launcher;
  return tesmoro::run(launcher);
}
