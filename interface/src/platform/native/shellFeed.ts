// Keystrokes and size changes for a session's shell, delivered in the order they were made.
//
// What holds the order: the transports send calls in the order they are made, and the backend runs
// `ssh_input` and `ssh_resize` on its calling thread as they arrive, queueing each on the shell in that order.
// So they go out at once, with no wait for an earlier call's answer between bursts.
//
// The one hold: what is typed (or resized) while the session's shell starts waits for that start, since the
// backend drops input for a session that has no shell yet. Held keystrokes join into one call. The start is
// awaited whether it succeeds or fails; a retried start holds again.

import type { Invoke } from "./shared";

type Order =
  | { cmd: "ssh_input"; data: string }
  | { cmd: "ssh_resize"; args: Record<string, unknown> }
  | { cmd: null; until: Promise<unknown> }; // no call: a shell start that later orders wait for

export interface ShellFeed {
  input(sessionId: string, data: string): void;
  resize(sessionId: string, args: Record<string, unknown>): void;
  // Holds the session's later input and size changes until `started` settles.
  startingShell(sessionId: string, started: Promise<unknown>): void;
}

export function createShellFeed(call: Invoke): ShellFeed {
  // Sessions whose shell is starting, and what waits for the start.
  const held = new Map<string, Order[]>();

  // Neither answer is looked at: input for a session without a shell is dropped by the backend.
  const send = (sessionId: string, order: Exclude<Order, { cmd: null }>) => {
    const payload = order.cmd === "ssh_input" ? { args: { sessionId, data: order.data } } : { args: order.args };
    call(order.cmd, payload).catch(() => {});
  };

  const holdUntil = (sessionId: string, until: Promise<unknown>) => {
    const release = () => {
      const queue = held.get(sessionId)!;
      for (let order = queue.shift(); order; order = queue.shift()) {
        if (order.cmd === null) return holdUntil(sessionId, order.until);
        send(sessionId, order);
      }
      held.delete(sessionId);
    };
    until.then(release, release);
  };

  const enqueue = (sessionId: string, order: Order) => {
    const queue = held.get(sessionId);
    if (!queue) {
      if (order.cmd !== null) return send(sessionId, order);
      held.set(sessionId, []);
      return holdUntil(sessionId, order.until);
    }
    const last = queue.at(-1);
    if (order.cmd === "ssh_input" && last?.cmd === "ssh_input") last.data += order.data;
    else queue.push(order);
  };

  return {
    input: (sessionId, data) => enqueue(sessionId, { cmd: "ssh_input", data }),
    resize: (sessionId, args) => enqueue(sessionId, { cmd: "ssh_resize", args }),
    startingShell: (sessionId, started) => enqueue(sessionId, { cmd: null, until: started }),
  };
}
