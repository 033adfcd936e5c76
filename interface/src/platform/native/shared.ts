// Helpers every namespace of the native overlay shares.

import type { NativeInternals } from "../internals";
import type { Unsubscribe } from "../../types/api";

export type Invoke = <T>(cmd: string, payload?: Record<string, unknown>) => Promise<T>;
export type Listen = <T>(event: string, handler: (payload: T) => void) => Unsubscribe;

// Subscribes to a global event at once, although the host sets the listener up asynchronously: an
// unsubscribe made before the set-up finishes stops the listener as soon as it exists.
export function listenBridge<T>(internals: NativeInternals, event: string, handler: (payload: T) => void): Unsubscribe {
  let cancelled = false;
  let stop: (() => void) | null = null;
  internals
    .listen<T>(event, (payload) => {
      if (!cancelled) handler(payload);
    })
    .then(
      (unlisten) => {
        if (cancelled) unlisten();
        else stop = unlisten;
      },
      () => {},
    );
  return () => {
    cancelled = true;
    if (stop) {
      stop();
      stop = null;
    }
  };
}

// Drops members whose value is undefined, so the backend reads those optional fields as absent.
export function defined<T extends Record<string, unknown>>(record: T): Partial<T> {
  const out: Record<string, unknown> = {};
  for (const [key, value] of Object.entries(record)) if (value !== undefined) out[key] = value;
  return out as Partial<T>;
}
