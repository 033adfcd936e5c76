// The seams the provider client reaches the outside through: the fetch that carries requests (the host's
// HTTP facility inside the desktop shell, the page's own fetch elsewhere), timers, randomness and page storage.
// Tests replace them; nothing else in lib/ai touches a global.

import { browserPageHost, type PageHost } from "../pageStorage";

export type FetchLike = (url: string, init: RequestInit) => Promise<Response>;

export interface ProviderTransport {
  fetch: FetchLike;
  /** Resolves after `ms`, or rejects with an abort error as soon as `signal` aborts. */
  sleep: (ms: number, signal?: AbortSignal) => Promise<void>;
  random: () => number;
  now: () => number;
  pageHost: () => PageHost;
}

export function abortError(message = "The operation was aborted."): DOMException {
  return new DOMException(message, "AbortError");
}

export function isAbortError(error: unknown): boolean {
  return typeof error === "object" && error !== null && (error as { name?: unknown }).name === "AbortError";
}

export function errorMessage(error: unknown): string {
  if (error instanceof Error) return error.message;
  if (typeof error === "object" && error !== null && typeof (error as { message?: unknown }).message === "string") {
    return (error as { message: string }).message;
  }
  return String(error);
}

function timerSleep(ms: number, signal?: AbortSignal): Promise<void> {
  return new Promise((resolve, reject) => {
    if (signal?.aborted) return reject(abortError());
    const onAbort = () => {
      clearTimeout(timer);
      reject(abortError());
    };
    const timer = setTimeout(() => {
      signal?.removeEventListener("abort", onAbort);
      resolve();
    }, Math.max(0, ms));
    signal?.addEventListener("abort", onAbort, { once: true });
  });
}

const defaults: ProviderTransport = {
  fetch: (url, init) => globalThis.fetch(url, init),
  sleep: timerSleep,
  random: Math.random,
  now: Date.now,
  pageHost: browserPageHost,
};

let current: ProviderTransport = { ...defaults };

export function transport(): ProviderTransport {
  return current;
}

/** Replaces some seams; answers a function that puts the previous ones back. */
export function setProviderTransport(partial: Partial<ProviderTransport>): () => void {
  const previous = current;
  current = { ...current, ...partial };
  return () => {
    current = previous;
  };
}
