#include "bridge/incoming_json.h"

#include <optional>

namespace tesmoro::bridge {

namespace {

// Thrown by the parser callback to stop at the first level too many.
struct TooDeep {};

std::string too_deep_text() { return "JSON nested deeper than " + std::to_string(kMaxJsonDepth) + " levels"; }

// nlohmann's texts start with "[json.exception.parse_error.101] "; the rest says where and why.
std::string parse_error_text(const Json::exception& e) {
  std::string_view what = e.what();
  if (auto end = what.find("] "); what.starts_with("[json.exception.") && end != std::string_view::npos)
    what.remove_prefix(end + 2);
  return "Invalid JSON: " + utf8_lossy(what);
}

std::optional<unsigned> hex4(std::string_view s, std::size_t at) {
  if (at + 4 > s.size()) return std::nullopt;
  unsigned v = 0;
  for (std::size_t i = at; i < at + 4; ++i) {
    const char c = s[i];
    v <<= 4;
    if (c >= '0' && c <= '9') v |= static_cast<unsigned>(c - '0');
    else if (c >= 'a' && c <= 'f') v |= static_cast<unsigned>(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F') v |= static_cast<unsigned>(c - 'A' + 10);
    else return std::nullopt;
  }
  return v;
}

bool is_high_surrogate(unsigned u) { return u >= 0xD800 && u <= 0xDBFF; }
bool is_low_surrogate(unsigned u) { return u >= 0xDC00 && u <= 0xDFFF; }

// Valid UTF-8 text with lone surrogate escapes and raw control characters inside strings replaced, so that
// only a syntax error can stop the recovery's reading.
std::string repaired_for_recovery(std::string_view text) {
  const std::string valid = utf8_lossy(text);
  const std::string_view s = valid;
  std::string out;
  out.reserve(s.size());
  bool in_string = false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (!in_string) {
      in_string = c == '"';
      out += c;
    } else if (c == '"') {
      in_string = false;
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      out += "\\ufffd";
    } else if (c != '\\' || i + 1 == s.size()) {
      out += c;
    } else if (s[i + 1] != 'u') {
      out.append(s.substr(i, 2));
      ++i;
    } else if (auto unit = hex4(s, i + 2); !unit) {
      out += c;  // a broken escape: a syntax error the reading stops at
    } else if (is_high_surrogate(*unit) && s.substr(i + 6, 2) == "\\u" && hex4(s, i + 8) &&
               is_low_surrogate(*hex4(s, i + 8))) {
      out.append(s.substr(i, 12));
      i += 11;
    } else {
      if (is_high_surrogate(*unit) || is_low_surrogate(*unit)) out += "\\ufffd";
      else out.append(s.substr(i, 6));
      i += 5;
    }
  }
  return out;
}

// SAX events to the scalar members of the top-level object; everything deeper is counted, not built.
class TopLevelScalars {
 public:
  Json members = Json::object();

  bool null() { return scalar(nullptr); }
  bool boolean(bool v) { return scalar(v); }
  bool number_integer(Json::number_integer_t v) { return scalar(v); }
  bool number_unsigned(Json::number_unsigned_t v) { return scalar(v); }
  bool number_float(Json::number_float_t v, const Json::string_t&) { return scalar(v); }
  bool string(Json::string_t& v) { return scalar(std::move(v)); }
  bool binary(Json::binary_t&) { return scalar(nullptr); }
  bool start_object(std::size_t) { return open(true); }
  bool start_array(std::size_t) { return open(false); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }
  bool key(Json::string_t& k) {
    if (depth_ == 1 && top_is_object_) key_ = std::move(k);
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

 private:
  template <class V>
  bool scalar(V&& v) {
    if (depth_ == 0) return false;  // a bare scalar is no message
    if (depth_ == 1 && key_) members[*key_] = std::forward<V>(v);
    key_.reset();
    return true;
  }
  bool open(bool object) {
    if (depth_ == 0) {
      if (!object) return false;
      top_is_object_ = true;
    }
    ++depth_;
    key_.reset();
    return true;
  }
  bool close() {
    --depth_;
    return true;
  }
  std::size_t depth_ = 0;
  bool top_is_object_ = false;
  std::optional<std::string> key_;
};

}  // namespace

std::expected<Json, std::string> parse_incoming_json(std::string_view text) {
  // The callback's depth counts the containers around the one that starts: 0 for the outermost.
  auto limit = [](int depth, Json::parse_event_t event, Json&) {
    if ((event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start) &&
        depth >= kMaxJsonDepth)
      throw TooDeep{};
    return true;
  };
  try {
    return Json::parse(text.data(), text.data() + text.size(), limit);
  } catch (const TooDeep&) {
    return std::unexpected(too_deep_text());
  } catch (const Json::exception& e) {
    return std::unexpected(parse_error_text(e));
  }
}

Json recover_top_level_scalars(std::string_view text) {
  const std::string repaired = repaired_for_recovery(text);
  TopLevelScalars sax;
  (void)Json::sax_parse(repaired.data(), repaired.data() + repaired.size(), &sax);
  return std::move(sax.members);
}

}  // namespace tesmoro::bridge
