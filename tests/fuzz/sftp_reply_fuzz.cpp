// The SFTP client's reading of what a server sends: the wire reader over raw bytes, then the client itself
// against a scripted server. Every request the client writes is answered by the next segment of the input
// (a big-endian 16-bit length, then that many bytes), handed over as the server's bytes; when the bytes
// received so far hold no whole answer to that request, the stream ends, so no request waits out its deadline.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>

#include "commands/sftp/protocol/sftp_client.h"
#include "commands/sftp/protocol/sftp_file_io.h"
#include "commands/sftp/protocol/sftp_wire.h"

using namespace tesmoro;
using namespace tesmoro::commands;
using namespace tesmoro::commands::sftp_wire;

namespace {

// The client's bound on a packet from the server: a bigger length fails the session.
constexpr std::uint32_t kMaxIncomingPacket = 256 * 1024;

std::uint32_t be32(std::string_view s) {
  return static_cast<std::uint32_t>(static_cast<std::uint8_t>(s[0])) << 24 |
         static_cast<std::uint32_t>(static_cast<std::uint8_t>(s[1])) << 16 |
         static_cast<std::uint32_t>(static_cast<std::uint8_t>(s[2])) << 8 | static_cast<std::uint8_t>(s[3]);
}

class ScriptedServer final : public ByteStream {
 public:
  explicit ScriptedServer(std::string_view script) : script_(script) {}

  void start(Receiver& receiver) override { receiver_ = &receiver; }

  std::expected<void, std::string> write(std::string request) override {
    if (ended_) return std::unexpected(std::string("ended"));
    const std::string_view segment = next_segment();
    if (!segment.empty()) receiver_->on_bytes(segment);
    frame(segment);
    // A request is [length][type][id or, for INIT, the version].
    const bool init = request.size() > 4 && static_cast<std::uint8_t>(request[4]) == kInit;
    const bool answered = broken_ || (init ? version_seen_ : request.size() >= 9 && answered_.contains(be32(std::string_view(request).substr(5))));
    if (!answered) end("no answer in the script");
    return {};
  }

  void close() override { end("closed"); }

 private:
  std::string_view next_segment() {
    if (script_.size() < 2) {
      script_ = {};
      return {};
    }
    const std::size_t n = std::min<std::size_t>(
        script_.size() - 2, static_cast<std::uint8_t>(script_[0]) << 8 | static_cast<std::uint8_t>(script_[1]));
    const std::string_view segment = script_.substr(2, n);
    script_.remove_prefix(2 + n);
    return segment;
  }

  // Frames the received bytes as the client does, to know which requests have their answer.
  void frame(std::string_view segment) {
    inbox_.append(segment);
    while (!broken_ && inbox_.size() >= 4) {
      const std::uint32_t len = be32(inbox_);
      if (len == 0 || len > kMaxIncomingPacket) broken_ = true;
      if (broken_ || inbox_.size() - 4 < len) break;
      const std::string_view packet = std::string_view(inbox_).substr(4, len);
      if (!version_seen_) version_seen_ = true;  // the client takes the first packet as VERSION or fails
      else if (packet.size() < 5) broken_ = true;
      else answered_.insert(be32(packet.substr(1)));
      inbox_.erase(0, 4 + len);
    }
  }

  void end(std::string why) {
    if (ended_) return;
    ended_ = true;
    if (receiver_) receiver_->on_end(std::move(why));
  }

  std::string_view script_;
  Receiver* receiver_ = nullptr;
  std::string inbox_;
  std::set<std::uint32_t> answered_;
  bool version_seen_ = false;
  bool broken_ = false;  // the client has failed the session: every wait ends
  bool ended_ = false;
};

void read_fields(std::string_view bytes) {
  Reader r(bytes);
  while (r.left() > 0) {
    const auto kind = r.u8();
    if (!kind) return;
    bool ok = true;
    switch (*kind % 4) {
      case 0: ok = r.attrs().has_value(); break;
      case 1: ok = r.str(256).has_value(); break;
      case 2: ok = r.u64().has_value(); break;
      case 3: ok = r.str().has_value(); break;
    }
    if (!ok) return;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  read_fields(input);
  auto client = SftpClient::start(std::make_unique<ScriptedServer>(input),
                                  runtime::Deadline::after(std::chrono::seconds(30)));
  if (!client) return 0;
  SftpClient& c = **client;
  (void)c.stat("/a");
  (void)c.read_dir("/d");
  if (auto file = c.open("/f", kOpenRead)) {
    (void)read_to_end(*file, [](std::string_view) { return ChunkVerdict::more; });
    (void)file->close();
  }
  if (auto file = c.open("/w", kOpenWrite | kOpenCreate)) (void)write_bytes(*file, "data");
  (void)c.mkdir("/m");
  (void)c.rename("/a", "/b");
  (void)c.remove("/b");
  c.shutdown();
  return 0;
}
