#pragma once
// The channel events a task waits for, filled by libssh's channel callbacks on the owner thread.

#include <libssh/callbacks.h>
#include <libssh/libssh.h>

#include <cstring>
#include <functional>
#include <string>

#include "commands/ssh/transport/connection.h"

namespace tesmoro::commands {

struct ChannelEvents {
  bool eof = false;
  bool closed = false;
  bool exit_status_seen = false;
  int exit_status = 0;
  // Takes channel data; returns how many bytes it consumed (the rest stays in libssh's buffer, whose window then
  // stops growing). Null: data stays buffered for ssh_channel_read_nonblocking.
  std::function<std::size_t(const char* data, std::size_t len, bool is_stderr)> on_data;

  ssh_channel_callbacks_struct callbacks{};

  // Registers the callbacks on `channel`, which takes them off again before it frees the channel (libssh would
  // otherwise call them until the server's CLOSE arrives, long after the task is gone). `this` must outlive
  // `channel`.
  void attach(ChannelPtr& channel) {
    std::memset(&callbacks, 0, sizeof callbacks);
    callbacks.userdata = this;
    ssh_callbacks_init(&callbacks);
    callbacks.channel_eof_function = [](ssh_session, ssh_channel, void* self) {
      static_cast<ChannelEvents*>(self)->eof = true;
    };
    callbacks.channel_close_function = [](ssh_session, ssh_channel, void* self) {
      static_cast<ChannelEvents*>(self)->closed = true;
    };
    callbacks.channel_exit_status_function = [](ssh_session, ssh_channel, int status, void* self) {
      auto* e = static_cast<ChannelEvents*>(self);
      e->exit_status_seen = true;
      e->exit_status = status;
    };
    if (on_data)
      callbacks.channel_data_function = [](ssh_session, ssh_channel, void* data, std::uint32_t len, int is_stderr,
                                           void* self) -> int {
        return static_cast<int>(
            static_cast<ChannelEvents*>(self)->on_data(static_cast<const char*>(data), len, is_stderr != 0));
      };
    ssh_set_channel_callbacks(channel.get(), &callbacks);
    channel.get_deleter().callbacks = &callbacks;
  }
};

// Advances the opening of a session channel, creating it with `events` attached on the first call: SSH_OK once
// open, SSH_AGAIN while the server has not answered, SSH_ERROR with `error` set (a refusal fails this channel
// only; the connection goes on).
inline int advance_channel_open(LoopContext& loop, ChannelPtr& channel, ChannelEvents& events, std::string& error) {
  if (!channel) {
    channel.reset(ssh_channel_new(loop.session()));
    if (!channel) {
      error = session_error_text(loop.session());
      return SSH_ERROR;
    }
    events.attach(channel);
  }
  int rc = open_session_channel(channel.get());
  if (rc != SSH_ERROR) return rc;
  error = session_error_text(loop.session(), "Channel open failed");
  if (ssh_is_connected(loop.session()))
    error = "The server refused a new channel on this connection (servers allow only so many at once; OpenSSH "
            "allows 10 by default): " + error;
  return rc;
}

}  // namespace tesmoro::commands
