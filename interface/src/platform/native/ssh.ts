// The native overlay's SSH namespace: sessions, shells with their output channels, commands and the
// shell-end event.
//
// Shell output is credited: the host stops a shell whose output the page has not acknowledged beyond a
// window. A message is acknowledged once every subscriber has consumed it (a subscriber may return a promise
// that settles when it has), at once when nobody subscribes, so a page that has nothing to show never stalls
// the shell.

import { guarded, type NativeInternals } from "../internals";
import type { ShellDataListener, SshApi, Unsubscribe } from "../../types/api";
import { defined, type Invoke, type Listen } from "./shared";
import { createShellFeed } from "./shellFeed";

export function nativeSsh(internals: NativeInternals, call: Invoke, listen: Listen): SshApi {
  const feed = createShellFeed(call);
  const sshDataSubs = new Map<string, Set<ShellDataListener>>();
  const subscribeData = (sessionId: string, cb: ShellDataListener): Unsubscribe => {
    let set = sshDataSubs.get(sessionId);
    if (!set) sshDataSubs.set(sessionId, (set = new Set()));
    const subscribed = set;
    subscribed.add(cb);
    return () => {
      subscribed.delete(cb);
    };
  };

  const fanOut = (channelId: number, sessionId: string, message: string) => {
    const acknowledge = () => internals.acknowledge(channelId, message.length);
    const pending: PromiseLike<unknown>[] = [];
    for (const cb of [...(sshDataSubs.get(sessionId) ?? [])]) {
      guarded(`Output subscriber of ${sessionId}`, () => {
        const result = cb(message);
        if (result && typeof (result as PromiseLike<unknown>).then === "function") pending.push(result as PromiseLike<unknown>);
      });
    }
    if (pending.length === 0) acknowledge();
    else void Promise.allSettled(pending).then(acknowledge);
  };

  return {
  connect: (opts) => call("ssh_connect", { args: opts }),
  disconnect: (sessionId) => call("ssh_disconnect", { sessionId }),
  exec: (opts) => call("ssh_exec", { args: opts }),
  execTool: (opts) => call("ssh_exec_tool", { args: opts }),
  shell: (opts) => {
    const channel = internals.createChannel<string>();
    channel.onmessage = (message) => {
      if (typeof message === "string") fanOut(channel.id, opts.sessionId, message);
    };
    const started: ReturnType<SshApi["shell"]> = call("ssh_shell", { args: opts, onData: channel });
    feed.startingShell(opts.sessionId, started);
    return started;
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
