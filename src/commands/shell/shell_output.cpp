#include "commands/shell/shell_output.h"

#include "commands/shell/output_scanner.h"

namespace tesmoro::commands {

namespace {

bool all_ascii(std::string_view bytes) {
  unsigned char any = 0;
  for (char c : bytes) any |= static_cast<unsigned char>(c);
  return any < 0x80;
}

// The text (valid UTF-8) as a JSON string literal. Shell output is mostly plain text, which this copies in runs.
std::string json_string_literal(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size() + text.size() / 8 + 2);
  out.push_back('"');
  std::size_t run = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(text.substr(run, i - run));
    run = i + 1;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      default:
        out += "\\u00";
        out.push_back(kHex[c >> 4]);
        out.push_back(kHex[c & 0xF]);
    }
  }
  out.append(text.substr(run));
  out.push_back('"');
  return out;
}

}  // namespace

std::size_t incomplete_utf8_tail(std::string_view bytes) {
  const std::size_t n = bytes.size();
  for (std::size_t back = 1; back <= 3 && back <= n; ++back) {
    unsigned char b = static_cast<unsigned char>(bytes[n - back]);
    if ((b & 0xC0) == 0x80) continue;  // a continuation byte: look further back for the lead
    std::size_t need = (b >= 0xC2 && b <= 0xDF) ? 2 : (b >= 0xE0 && b <= 0xEF) ? 3 : (b >= 0xF0 && b <= 0xF4) ? 4 : 1;
    return need > back ? back : 0;
  }
  return 0;
}

bool ShellOutput::ready() const { return app_->host().channel_backlog(channel_.id) < kShellBacklogLimit; }

void ShellOutput::stdout_chunk(std::string_view bytes) {
  if (bytes.empty()) return;
  scan_terminal_output(bytes, cwd_, home_);
  send(stdout_carry_, bytes);
}

void ShellOutput::stderr_chunk(std::string_view bytes) { send(stderr_carry_, bytes); }

void ShellOutput::send(std::string& carry, std::string_view bytes) {
  if (bytes.empty()) return;
  std::string whole = std::move(carry);
  whole.append(bytes);
  std::size_t tail = incomplete_utf8_tail(whole);
  carry.assign(whole, whole.size() - tail, tail);
  whole.resize(whole.size() - tail);
  if (whole.empty()) return;
  app_->channel(channel_).send_body(json_string_literal(all_ascii(whole) ? whole : bridge::utf8_lossy(whole)));
}

void ShellOutput::closed() {
  if (closed_) return;
  closed_ = true;
  // A character still cut at the end is shown as what it is: invalid.
  for (std::string* carry : {&stdout_carry_, &stderr_carry_})
    if (!carry->empty()) app_->channel(channel_).send(bridge::Json(bridge::utf8_lossy(*carry)));
  app_->emit("ssh:shellClosed", bridge::Json(session_id_));
}

}  // namespace tesmoro::commands
