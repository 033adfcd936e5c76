#pragma once
// Lower-case hexadecimal text of bytes, two digits a byte.

#include <string>
#include <string_view>

namespace tesmoro::bridge {

std::string hex_encode(std::string_view bytes);

}  // namespace tesmoro::bridge
