// Keystrokes and size changes for a session's shell, delivered in the order they were made. The backend runs
// each call as a task of its own with no order between them, so two quick keystrokes sent as two calls could
// reach the shell swapped ("ehco"). One call per session is in flight at a time; keystrokes made meanwhile
// join into the next call, so fast typing costs no extra round trips. What is typed while the session's shell
// starts waits for that start: the backend drops input for a session that has no shell yet.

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
  // Sessions with a call in flight, and what waits behind it.
  const waiting = new Map<string, Order[]>();

  const send = (sessionId: string, order: Order) => {
    if (order.cmd === null) {
      order.until.then(next, next);
      return;
    }
    const payload =
      order.cmd === "ssh_input" ? { args: { sessionId, data: order.data } } : { args: order.args };
    // Neither answer is looked at: input for a session without a shell is dropped by the backend.
    call(order.cmd, payload).then(next, next);
    function next() {
      const queue = waiting.get(sessionId)!;
      const following = queue.shift();
      if (following) send(sessionId, following);
      else waiting.delete(sessionId);
    }
  };

  const enqueue = (sessionId: string, order: Order) => {
    const queue = waiting.get(sessionId);
    if (!queue) {
      waiting.set(sessionId, []);
      send(sessionId, order);
      return;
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
