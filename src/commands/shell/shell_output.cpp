#include "commands/shell/shell_output.h"

#include <cstdint>
#include <cstring>

#include "bridge/utf8_sequence.h"
#include "commands/shell/output_scanner.h"

namespace tesmoro::commands {

namespace {

constexpr char kReplacement[] = "\xEF\xBF\xBD";

// True when none of the eight bytes at `p` needs more than a copy: each is printable ASCII other than '"' and
// '\\'. Most terminal output is such text, and a byte at a time costs as much as the rest of the path.
bool plain_eight(const char* p) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ull, kHigh = 0x8080808080808080ull;
  std::uint64_t w;
  std::memcpy(&w, p, sizeof w);
  const auto has_zero = [](std::uint64_t v) { return (v - kOnes) & ~v & kHigh; };
  const std::uint64_t control = (w - 0x20 * kOnes) & ~w & kHigh;  // a byte below 0x20
  return ((w & kHigh) | control | has_zero(w ^ ('"' * kOnes)) | has_zero(w ^ ('\\' * kOnes))) == 0;
}

}  // namespace

std::size_t append_json_text(std::string_view bytes, std::string& out, std::size_t& units, bool final) {
  static constexpr char kHex[] = "0123456789abcdef";
  const std::size_t n = bytes.size();
  std::size_t i = 0;
  std::size_t run = 0;  // start of the bytes still to be copied as they are
  while (i < n) {
    while (i + 8 <= n && plain_eight(bytes.data() + i)) {
      i += 8;
      units += 8;
    }
    if (i == n) break;
    const unsigned char c = static_cast<unsigned char>(bytes[i]);
    if (c >= 0x20 && c < 0x80 && c != '"' && c != '\\') {
      ++i;
      ++units;
      continue;
    }
    if (c >= 0x80) {
      std::size_t length;
      if (const std::size_t valid = bridge::utf8_sequence(bytes, i, length)) {
        i += valid;
        units += valid == 4 ? 2 : 1;
        continue;
      }
      out.append(bytes.data() + run, i - run);
      // Cut by the end while valid so far (a lone invalid byte at the end is no start of anything).
      const bool cut = i + length == n && c >= 0xC2 && c <= 0xF4;
      if (cut && !final) return i;
      out.append(kReplacement);
      ++units;
      i += length;
      run = i;
      continue;
    }
    out.append(bytes.data() + run, i - run);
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
    ++units;
    run = ++i;
  }
  out.append(bytes.data() + run, n - run);
  return n;
}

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

static bool within_limits(const Channel& channel) {
  return channel.backlog() < kShellBacklogLimit && channel.unacknowledged() < kShellCreditWindow;
}

bool ShellOutput::ready() {
  const Channel channel = app_->channel(channel_);
  if (within_limits(channel)) return true;
  woken_on_progress_ = wake_ && channel.wake_on_progress(wake_);
  // Armed before this second look, so progress made since the first one still wakes the shell.
  return woken_on_progress_ && within_limits(channel);
}

void ShellOutput::stdout_chunk(std::string_view bytes) {
  if (bytes.empty()) return;
  scan_terminal_output(bytes, cwd_, home_);
  send(stdout_carry_, bytes);
}

void ShellOutput::stderr_chunk(std::string_view bytes) { send(stderr_carry_, bytes); }

// One pass from the shell's bytes to the finished delivery, which the host queues as it is.
void ShellOutput::send(std::string& carry, std::string_view bytes, bool final) {
  if (bytes.empty() && carry.empty()) return;
  std::string delivery;
  // Room for the usual escapes (line ends, colour codes) and the host's line end, so the text is rarely moved.
  delivery.reserve(head_.size() + bytes.size() + bytes.size() / 4 + 16);
  delivery += head_;
  delivery.push_back('"');
  std::size_t units = 0;
  if (!carry.empty()) {
    // The held-back start of a character, completed by the first bytes of this chunk.
    char joined[8];
    const std::size_t more = std::min<std::size_t>(bytes.size(), 3);
    std::memcpy(joined, carry.data(), carry.size());
    if (more) std::memcpy(joined + carry.size(), bytes.data(), more);  // an empty view may hold no pointer
    const std::string_view piece(joined, carry.size() + more);
    const std::size_t taken = append_json_text(piece, delivery, units, final);
    if (more == bytes.size()) {
      carry.assign(piece.substr(taken));
      bytes = {};
    } else {
      // What was left cut lies within this chunk's first bytes (a cut sequence is at most three bytes long).
      bytes.remove_prefix(taken - carry.size());
      carry.clear();
    }
  }
  const std::size_t taken = append_json_text(bytes, delivery, units, final);
  if (!bytes.empty()) carry.assign(bytes.substr(taken));
  if (units == 0) return;
  delivery += "\"}";
  app_->channel(channel_).send_credited(std::move(delivery), units);
}

void ShellOutput::closed() {
  if (closed_) return;
  closed_ = true;
  // A character still cut at the end is shown as what it is: invalid.
  send(stdout_carry_, {}, true);
  send(stderr_carry_, {}, true);
  const Channel channel = app_->channel(channel_);
  channel.emit_after("ssh:shellClosed", bridge::Json(session_id_));
  channel.release();
}

}  // namespace tesmoro::commands
