#pragma once
// The duplex byte stream an SFTP client talks over: an SSH channel driven by its connection's owner thread, or
// a pipe pair to a local sftp-server in tests and benchmarks.

#include <expected>
#include <string>
#include <string_view>

namespace tesmoro::commands {

class ByteStream {
 public:
  // What the server sends, delivered on the stream's own thread, in order, never two calls at once.
  class Receiver {
   public:
    virtual ~Receiver() = default;
    virtual void on_bytes(std::string_view bytes) = 0;
    // The stream ended (the peer closed it, the channel failed, or close() was called); called once, and no
    // bytes follow it.
    virtual void on_end(std::string reason) = 0;
  };

  virtual ~ByteStream() = default;
  // Starts delivering to `receiver`, which must stay alive until close() has returned.
  virtual void start(Receiver& receiver) = 0;
  // Queues bytes for the server as one unit, never interleaved with another write. Any thread. Fails with a
  // description once the stream has ended.
  [[nodiscard]] virtual std::expected<void, std::string> write(std::string bytes) = 0;
  // Ends the stream. When it returns no callback runs any more. Never called from the stream's own thread.
  virtual void close() = 0;
};

}  // namespace tesmoro::commands
