#pragma once
// The operating-system error text: the system's message, then " (os error {code})".

#include <string>

namespace tesmoro::platform {

std::string os_error_text(int error_number);

}  // namespace tesmoro::platform
