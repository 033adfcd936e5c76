// The native overlay's SSH namespace: sessions, shells with their output channels, commands and the
// shell-end event.

import type { NativeInternals } from "../internals";
import type { SshApi, Unsubscribe } from "../../types/api";
import { defined, type Invoke, type Listen } from "./shared";
import { createShellFeed } from "./shellFeed";

export function nativeSsh(internals: NativeInternals, call: Invoke, listen: Listen): SshApi {
  const feed = createShellFeed(call);
  const sshDataSubs = new Map<string, Set<(chunk: string) => void>>();
  const subscribeData = (sessionId: string, cb: (chunk: string) => void): Unsubscribe => {
    let set = sshDataSubs.get(sessionId);
    if (!set) sshDataSubs.set(sessionId, (set = new Set()));
    const subscribed = set;
    subscribed.add(cb);
    return () => {
      subscribed.delete(cb);
    };
  };

  return {
  connect: (opts) => call("ssh_connect", { args: opts }),
  disconnect: (sessionId) => call("ssh_disconnect", { sessionId }),
  exec: (opts) => call("ssh_exec", { args: opts }),
  execTool: (opts) => call("ssh_exec_tool", { args: opts }),
  shell: (opts) => {
    const channel = internals.createChannel<string>();
    channel.onmessage = (message) => {
      const set = sshDataSubs.get(opts.sessionId);
      if (!set) return;
      for (const cb of [...set]) cb(message);
    };
    return call("ssh_shell", { args: opts, onData: channel });
  },
  onData: subscribeData,
  listenData: subscribeData,
  sendInput: (sessionId, data) => feed.input(sessionId, data),
  resize: (sessionId, cols, rows, width, height) => feed.resize(sessionId, defined({ sessionId, cols, rows, width, height })),
  onClosed: (cb) => listen("ssh:closed", cb),
  onShellClosed: (sessionId, cb) =>
    listen<string>("ssh:shellClosed", (payload) => {
      if (payload === sessionId) cb();
    }),
  removeListeners: (sessionId) => {
    sshDataSubs.delete(sessionId);
  },
  getCwd: (sessionId) => call("ssh_get_cwd", { sessionId }),
  disposeShell: (sessionId) => call("ssh_dispose_shell", { sessionId }),
};
}
