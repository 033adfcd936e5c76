#pragma once
// Hexadecimal text of bytes, two digits a byte: written in lower case, read in either case.

#include <expected>
#include <string>
#include <string_view>

namespace tesmoro::bridge {

std::string hex_encode(std::string_view bytes);

// The bytes of a hex text; the error names the fault: "Odd number of digits" or
// "Invalid character 'g' at position 3" (positions count from 0).
[[nodiscard]] std::expected<std::string, std::string> hex_decode(std::string_view text);

}  // namespace tesmoro::bridge
