/*
 * Holds the non-template half of argument reading: it words type and range errors and parses
 * unsigned integers and channel references. The readers in the header call invalid_type when a
 * value has the wrong kind; that goes through describe_found, which hands floats and strings to
 * the two local formatters. The resulting detail is then placed by wrap_argument_error behind the
 * command and key. No state is kept between calls, and failures travel back as returned text or an
 * empty optional.
 */
#include "bridge/argument_reader.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace tesmoro::bridge {

namespace {

constexpr std::string_view kChannelPrefix = "__CHANNEL__:";

// A float as its shortest round-trip digits written out without exponent, always with a fraction part
// ("80.5", "1000.0", "18446744073709552000.0", "0.0001").
std::string describe_float(double x) {
  // Must come first: the text for infinity or NaN has no exponent part, so the std::stoi below
  // would throw on it.
  if (!std::isfinite(x)) return std::isnan(x) ? "NaN" : (x < 0 ? "-inf" : "inf");
  char buf[64];
  // Without a precision argument, to_chars writes the fewest digits that read back as the same
  // double, which fits easily in 64 characters.
  auto res = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific);
  std::string sci(buf, res.ptr);  // d[.ddd]e±XX
  std::string sign;
  if (sci.front() == '-') {
    sign = "-";
    sci.erase(0, 1);
  }
  auto e = sci.find('e');
  int exponent = std::stoi(sci.substr(e + 1));
  std::string digits = sci.substr(0, e);
  digits.erase(std::remove(digits.begin(), digits.end(), '.'), digits.end());
  // The value is 0.digits * 10^(exponent + 1).
  int point = exponent + 1;
  std::string out;
  // `point` is how many digits stand before the decimal point. 80.5 arrives as 8.05e+01: digits
  // "805", point 2, giving "80.5". 0.0001 has digits "1" and point -3, so three zeros go in front;
  // 1000 has digits "1" and point 4, so three zeros follow, then ".0".
  if (point <= 0) {
    out = "0." + std::string(static_cast<std::size_t>(-point), '0') + digits;
  } else if (static_cast<std::size_t>(point) >= digits.size()) {
    out = digits + std::string(static_cast<std::size_t>(point) - digits.size(), '0') + ".0";
  } else {
    out = digits.substr(0, static_cast<std::size_t>(point)) + "." + digits.substr(static_cast<std::size_t>(point));
  }
  return sign + out;
}

// A text as a debug display shows it: between double quotes, with quotes, backslashes and control
// characters escaped.
std::string debug_quoted(std::string_view s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (c < 0x20 || c == 0x7f) {
          static const char* hex = "0123456789abcdef";
          out += "\\u{";
          if (c >= 0x10) out += hex[c >> 4];
          out += hex[c & 0xf];
          out += "}";
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += "\"";
  return out;
}

}  // namespace

std::string describe_found(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return v.get<bool>() ? "boolean `true`" : "boolean `false`";
    case Json::value_t::number_integer: return "integer `" + std::to_string(v.get<std::int64_t>()) + "`";
    case Json::value_t::number_unsigned: return "integer `" + std::to_string(v.get<std::uint64_t>()) + "`";
    case Json::value_t::number_float: return "floating point `" + describe_float(v.get<double>()) + "`";
    case Json::value_t::string: return "string " + debug_quoted(v.get_ref<const std::string&>());
    case Json::value_t::array: return "sequence";
    case Json::value_t::object: return "map";
    case Json::value_t::binary: return "byte array";
    case Json::value_t::discarded: return "unit";
  }
  return "unit";
}

std::string invalid_type(const Json& found, std::string_view expected) {
  return "invalid type: " + describe_found(found) + ", expected " + std::string(expected);
}

// `max` is inclusive. An integer outside the range is an "invalid value", while any other kind is
// an "invalid type"; that includes floats with a whole value, so 5.0 is refused rather than
// converted.
std::expected<std::uint64_t, std::string> read_unsigned(const Json& v, std::uint64_t max, std::string_view name) {
  if (v.is_number_unsigned()) {
    auto n = v.get<std::uint64_t>();
    if (n <= max) return n;
    return std::unexpected("invalid value: integer `" + std::to_string(n) + "`, expected " + std::string(name));
  }
  if (v.is_number_integer()) {
    // nlohmann keeps non-negative integers as unsigned, so this one is negative.
    return std::unexpected("invalid value: integer `" + std::to_string(v.get<std::int64_t>()) + "`, expected " +
                           std::string(name));
  }
  return std::unexpected(invalid_type(v, name));
}

std::string wrap_argument_error(std::string_view command, std::string_view key, std::string_view detail) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: " +
         std::string(detail);
}

std::string missing_key(std::string_view command, std::string_view key) {
  return "command " + std::string(command) + " missing required key " + std::string(key);
}

std::string bytes_payload(std::string_view command, std::string_view key) {
  return "command " + std::string(command) + " expected a value for key " + std::string(key) +
         " but the IPC call used a bytes payload";
}

std::string invalid_channel(std::string_view value) {
  return "invalid channel value `" + std::string(value) + "`, expected a string in the `__CHANNEL__:ID` format";
}

std::string array_description(std::string_view name, std::size_t fields) {
  return "struct " + std::string(name) + " with " + std::to_string(fields) + (fields == 1 ? " element" : " elements");
}

std::optional<std::uint32_t> parse_channel_ref(std::string_view text) {
  if (text.substr(0, kChannelPrefix.size()) != kChannelPrefix) return std::nullopt;
  std::string_view digits = text.substr(kChannelPrefix.size());
  if (digits.empty()) return std::nullopt;
  for (char c : digits)
    if (c < '0' || c > '9') return std::nullopt;
  std::uint32_t id = 0;
  auto res = std::from_chars(digits.data(), digits.data() + digits.size(), id);
  // Catches numbers too large for 32 bits: 4294967295 is accepted, 4294967296 is not. Leading
  // zeros pass, so "007" yields 7.
  if (res.ec != std::errc() || res.ptr != digits.data() + digits.size()) return std::nullopt;
  return id;
}

}  // namespace tesmoro::bridge
