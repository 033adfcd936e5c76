// The page side of the host bridge. A host supplies only a transport (post a call, receive deliveries); this
// module turns it into the internals object the gateway detects: command calls, streaming channels and global
// events. Both hosts deliver the same message shapes the headless host writes:
//   {t:"reply", id, ok} | {t:"reply", id, err} | {t:"ch", id, msg} | {t:"ev", name, payload}

import { Channel, ChannelRegistry, randomIdBase } from "./channel";

export const INTERNALS_GLOBAL = "__TESMORO_INTERNALS__";

export type Delivery =
  | { t: "reply"; id: number; ok?: unknown; err?: string }
  | { t: "ch"; id: number; msg: unknown }
  | { t: "ev"; name: string; payload: unknown };

export interface OutgoingCall {
  id: number;
  cmd: string;
  // As the caller passed it: the transport serialises it once with JSON.stringify, where channels inside it
  // turn into their references.
  payload: unknown;
}

export interface Transport {
  // Hands one call to the host; its answer comes back as a "reply" delivery with the same id.
  send(call: OutgoingCall): void;
  // Tells the host the page has consumed `units` UTF-16 code units of string messages on channel
  // `channelId`; a shell's output stops while too many of its units are unacknowledged. Not answered.
  acknowledge(channelId: number, units: number): void;
  // Registers the one receiver of deliveries, in the order the host sends them.
  onDeliveries(receiver: (batch: Delivery[]) => void): void;
}

export type Unlisten = () => void;

export interface NativeInternals {
  // Calls a backend command or host function by name; rejects with the plain failure text.
  invoke<T = unknown>(cmd: string, payload?: unknown): Promise<T>;
  createChannel<T = unknown>(): Channel<T>;
  closeChannel(channel: Channel<unknown>): void;
  // Listens to a global event; resolves to the function that stops listening.
  listen<T = unknown>(event: string, handler: (payload: T) => void): Promise<Unlisten>;
  // Acknowledges consumed channel output (see Transport.acknowledge); acknowledgements made together are sent
  // as one per channel.
  acknowledge(channelId: number, units: number): void;
}

// Runs one subscriber of a delivery: a throwing subscriber is logged and the others still run.
export function guarded(what: string, run: () => void): void {
  try {
    run();
  } catch (error) {
    console.error(`${what} failed`, error);
  }
}

export function createInternals(transport: Transport): NativeInternals {
  // Replies are matched by id; a random base keeps a late reply meant for an earlier page load unmatched.
  let nextCallId = randomIdBase();
  const pending = new Map<number, { resolve: (v: unknown) => void; reject: (reason: unknown) => void }>();
  const channels = new ChannelRegistry();
  const listeners = new Map<string, Set<(payload: unknown) => void>>();
  const unacknowledged = new Map<number, number>();
  let acknowledging = false;

  const acknowledge = (channelId: number, units: number) => {
    if (!(units > 0)) return;
    unacknowledged.set(channelId, (unacknowledged.get(channelId) ?? 0) + units);
    if (acknowledging) return;
    acknowledging = true;
    queueMicrotask(() => {
      acknowledging = false;
      const all = [...unacknowledged];
      unacknowledged.clear();
      for (const [id, n] of all) transport.acknowledge(id, n);
    });
  };

  transport.onDeliveries((batch) => {
    for (const d of batch) {
      if (d.t === "reply") {
        const p = pending.get(d.id);
        if (!p) continue;
        pending.delete(d.id);
        if ("err" in d && d.err !== undefined) p.reject(d.err);
        else p.resolve(d.ok);
      } else if (d.t === "ch") {
        const channel = channels.get(d.id);
        if (channel) guarded(`Channel ${d.id}`, () => channel.onmessage(d.msg));
        // Output for a channel the page has closed is consumed here, so its shell does not wait for ever.
        else if (typeof d.msg === "string") acknowledge(d.id, d.msg.length);
      } else if (d.t === "ev") {
        for (const handler of [...(listeners.get(d.name) ?? [])]) guarded(`Event ${d.name}`, () => handler(d.payload));
      }
    }
  });

  return {
    invoke<T>(cmd: string, payload: unknown = {}): Promise<T> {
      const id = nextCallId++;
      return new Promise<T>((resolve, reject) => {
        pending.set(id, { resolve: resolve as (v: unknown) => void, reject });
        transport.send({ id, cmd, payload: payload ?? {} });
      });
    },
    createChannel<T>() {
      return channels.create<T>();
    },
    closeChannel(channel) {
      channels.close(channel.id);
    },
    acknowledge,
    async listen<T>(event: string, handler: (payload: T) => void): Promise<Unlisten> {
      let set = listeners.get(event);
      if (!set) listeners.set(event, (set = new Set()));
      const h = handler as (payload: unknown) => void;
      set.add(h);
      return () => {
        set.delete(h);
      };
    },
  };
}

// Installs the internals object where the gateway looks for it.
export function installInternals(transport: Transport): NativeInternals {
  const internals = createInternals(transport);
  (window as unknown as Record<string, unknown>)[INTERNALS_GLOBAL] = internals;
  return internals;
}

export function getInternals(): NativeInternals | undefined {
  if (typeof window === "undefined") return undefined;
  return (window as unknown as Record<string, NativeInternals | undefined>)[INTERNALS_GLOBAL];
}
