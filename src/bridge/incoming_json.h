#pragma once
// Reading JSON that comes from outside (a page, a relay): bounded nesting, and a best-effort look at a message
// that cannot be read, so a host can still answer it.
//
// nlohmann::json copies, compares and writes values by recursion, one stack frame per level: a value nested
// 100,000 levels deep (a 200 KB line) overflows the stack when copied. A value that parse_incoming_json
// returns is nested at most kMaxJsonDepth levels, so every later use of it is bounded. Hosts move such values
// into the call; they never copy a whole message.

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include "bridge/json.h"

namespace tesmoro::bridge {

// Levels of arrays and objects a message may nest; the page's deepest real payload is a handful.
inline constexpr int kMaxJsonDepth = 512;

// The parsed value, or why the text is not one: invalid JSON (invalid UTF-8 and lone surrogate escapes
// included) or nesting deeper than kMaxJsonDepth. Never recurses per level of the text.
[[nodiscard]] std::expected<Json, std::string> parse_incoming_json(std::string_view text);

// The members of a top-level object whose values are strings, numbers, booleans or null, read as far as the
// text can be read even when the whole cannot: invalid UTF-8 and lone surrogate escapes are first replaced by
// U+FFFD, nested values of any depth are stepped over without being built, and reading stops at the first
// syntax error. An empty object when the text does not start as an object. Lets a host answer a message it
// cannot read by its id.
Json recover_top_level_scalars(std::string_view text);

}  // namespace tesmoro::bridge
