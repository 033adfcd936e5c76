#pragma once
// One UTF-8 sequence at a time, for code that decodes text in a pass of its own.

#include <cstddef>
#include <string_view>

namespace tesmoro::bridge {

// Length of the valid UTF-8 sequence starting at s[i], or 0 when it is not valid, with `ill_formed_len` the
// length of its maximal ill-formed prefix (one U+FFFD replaces each). A sequence cut by the end of `s` while
// valid so far is ill-formed with i + ill_formed_len == s.size().
std::size_t utf8_sequence(std::string_view s, std::size_t i, std::size_t& ill_formed_len);

}  // namespace tesmoro::bridge
