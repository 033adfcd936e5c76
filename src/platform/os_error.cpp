#include "platform/os_error.h"

#include <cstring>

namespace tesmoro::platform {

std::string os_error_text(int error_number) {
  char buf[256];
  // The GNU strerror_r returns the message, which may or may not live in buf.
  const char* message = strerror_r(error_number, buf, sizeof buf);
  return std::string(message) + " (os error " + std::to_string(error_number) + ")";
}

}  // namespace tesmoro::platform
