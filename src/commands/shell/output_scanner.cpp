#include "commands/shell/output_scanner.h"

#include "bridge/json.h"

namespace tesmoro::commands {

namespace {

constexpr std::string_view kDirectoryReport = "\x1b]7;file://";
constexpr std::string_view kTitleStarts[] = {"\x1b]0;", "\x1b]2;"};

// The body after `start` up to the first ESC or BEL; nullopt when the start is absent or unterminated.
std::optional<std::string_view> osc_body(std::string_view text, std::string_view start) {
  auto at = text.find(start);
  if (at == std::string_view::npos) return std::nullopt;
  auto body = text.substr(at + start.size());
  auto end = body.find_first_of("\x1b\x07");
  if (end == std::string_view::npos) return std::nullopt;
  return body.substr(0, end);
}

bool is_unicode_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Decodes one UTF-8 character of valid text at `i` (the text went through utf8_lossy).
char32_t decode_at(std::string_view s, std::size_t i, std::size_t& len) {
  unsigned char b = static_cast<unsigned char>(s[i]);
  len = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
  if (i + len > s.size()) {
    len = 1;
    return b;
  }
  char32_t c = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
  for (std::size_t k = 1; k < len; ++k) c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  return c;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string_view trim_white_space(std::string_view s) {
  std::size_t begin = 0;
  while (begin < s.size()) {
    std::size_t len;
    if (!is_unicode_space(decode_at(s, begin, len))) break;
    begin += len;
  }
  std::size_t end = begin;
  for (std::size_t i = begin; i < s.size();) {
    std::size_t len;
    bool space = is_unicode_space(decode_at(s, i, len));
    i += len;
    if (!space) end = i;
  }
  return s.substr(begin, end - begin);
}

std::string percent_decode(std::string_view text) {
  std::string bytes;
  bytes.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      int hi = hex_value(text[i + 1]), lo = hex_value(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        bytes.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    bytes.push_back(text[i]);
  }
  return bridge::utf8_lossy(bytes);
}

void scan_terminal_output(std::string_view chunk, const SharedText& cwd, const SharedText& home) {
  // Every recognised form starts with ESC, which decoding never makes or removes.
  if (chunk.find('\x1b') == std::string_view::npos) return;
  const std::string text = bridge::utf8_lossy(chunk);
  if (auto body = osc_body(text, kDirectoryReport)) {
    auto slash = body->find('/');
    if (slash != std::string_view::npos) {
      // The host name before the path is not compared with anything.
      store_text(cwd, percent_decode(body->substr(slash)));
      return;
    }
  }
  for (std::string_view start : kTitleStarts) {
    auto title = osc_body(text, start);
    if (!title) continue;
    auto sep = title->find(": ");
    if (sep == std::string_view::npos) continue;
    std::string candidate(trim_white_space(title->substr(sep + 2)));
    if (candidate.empty()) continue;
    if (candidate == "~" || candidate.starts_with("~/")) {
      std::optional<std::string> known;
      {
        auto guard = home->lock();
        known = *guard;
      }
      // A "~" title before the home folder is known ends the scan: the other title is not tried.
      if (!known) return;
      candidate = *known + candidate.substr(1);
    }
    if (!candidate.empty() && candidate.front() == '/') {
      store_text(cwd, std::move(candidate));
      return;
    }
  }
}

void store_text(const SharedText& holder, std::string value) {
  auto guard = holder->lock();
  *guard = std::move(value);
}

}  // namespace tesmoro::commands
