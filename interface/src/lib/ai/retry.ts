// The resilient request layer under every provider request: status classification, waits between retries,
// overload detection and the error texts callers recognise by their beginnings.

import { readAgentSettings } from "../agentSettings/agentSettings";
import { errorMessage, isAbortError, transport } from "./transport";

export type QuerySource = "foreground" | "background";

export const RETRY_BASE_DELAY_MS = 500;
export const RETRY_MAX_DELAY_MS = 32000;
export const RETRY_MAX_ATTEMPTS = 10;
export const UNATTENDED_MAX_BACKOFF_MS = 600000;
export const BACKGROUND_MAX_RETRIES = 2;
export const RETRYABLE_STATUS_CODES: ReadonlySet<number> = new Set([408, 409, 429, 500, 502, 503, 504, 529]);
export const MAX_STREAM_RETRIES = 3;
export const NETWORK_ERROR_MARKERS = ["Failed to fetch", "Load failed", "Network request failed", "NetworkError", "fetch failed"];
const UNATTENDED_MIN_RETRIES = 60;
const WAIT_SLICE_MS = 5000; // a long foreground wait signals the interface this often
const OVERLOAD_LIMIT = 3; // consecutive 529 answers a foreground request bears

export const PROVIDER_OVERLOADED = "PROVIDER_OVERLOADED: repeated 529 responses — provider is overloaded";
const SENTINEL_PREFIXES = ["PROVIDER_OVERLOADED:", "CONTEXT_OVERFLOW:", "401:", "PERMISSION_DENIED:"];

export function isSentinelError(message: string): boolean {
  return SENTINEL_PREFIXES.some((prefix) => message.startsWith(prefix));
}

export function hasNetworkMarker(message: string): boolean {
  return NETWORK_ERROR_MARKERS.some((marker) => message.includes(marker));
}

function readUnattendedMode(): boolean {
  try {
    return readAgentSettings(transport().pageHost()).agentRuntime.unattendedMode === true;
  } catch {
    return false;
  }
}

/** Milliseconds before retry number `attempt`: the "retry-after" whole seconds (capped at 32 s), else an
 *  exponential base with up to 25 % jitter. */
export function retryDelay(attempt: number, retryAfter?: string | null): number {
  if (retryAfter != null && /^\s*\d+\s*$/.test(retryAfter)) {
    return Math.min(Number.parseInt(retryAfter, 10) * 1000, RETRY_MAX_DELAY_MS);
  }
  const base = Math.min(RETRY_BASE_DELAY_MS * 2 ** attempt, RETRY_MAX_DELAY_MS);
  return Math.floor(base + transport().random() * 0.25 * base);
}

function waitBeforeRetry(status: number, attempt: number, retryAfter: string | null, background: boolean, unattended: boolean): number {
  if (background) return Math.min(RETRY_BASE_DELAY_MS * 2 ** attempt, RETRY_MAX_DELAY_MS);
  if (unattended) {
    const seconds = retryAfter == null ? NaN : Number(retryAfter);
    if (Number.isFinite(seconds) && seconds > 0) return Math.min(seconds * 1000, UNATTENDED_MAX_BACKOFF_MS);
    return Math.min(RETRY_BASE_DELAY_MS * 2 ** Math.min(attempt, 10), UNATTENDED_MAX_BACKOFF_MS);
  }
  void status;
  return retryDelay(attempt, retryAfter);
}

async function sleepSliced(ms: number, background: boolean, onRateLimit: (() => void) | undefined, signal?: AbortSignal | null) {
  const s = signal ?? undefined;
  if (background || ms <= WAIT_SLICE_MS) return transport().sleep(ms, s);
  let left = ms;
  while (left > 0) {
    const slice = Math.min(WAIT_SLICE_MS, left);
    await transport().sleep(slice, s);
    left -= slice;
    if (left > 0) onRateLimit?.();
  }
}

async function statusError(response: Response): Promise<Error> {
  let body = "";
  try {
    body = await response.text();
  } catch {
    body = "";
  }
  const status = response.status;
  if (status === 400 && (/prompt is too long/i.test(body) || /input length[\s\S]*exceed[\s\S]*context limit/i.test(body))) {
    return new Error("CONTEXT_OVERFLOW: " + body);
  }
  if (status === 401) return new Error("401: " + body);
  if (status === 403) return new Error("PERMISSION_DENIED: " + body);
  return new Error(`${status}: ${body}`);
}

/** The first 2xx response; raises the classified error of the last answer, the network error, or an abort. */
export async function fetchWithRetry(
  url: string,
  init: RequestInit,
  maxRetries = RETRY_MAX_ATTEMPTS,
  onRateLimit?: () => void,
  querySource: QuerySource = "foreground",
): Promise<Response> {
  const background = querySource === "background";
  const unattended = !background && readUnattendedMode();
  const retries = background ? Math.min(maxRetries, BACKGROUND_MAX_RETRIES) : unattended ? Math.max(maxRetries, UNATTENDED_MIN_RETRIES) : maxRetries;
  const signal = init.signal ?? undefined;
  let overloaded = 0;
  for (let attempt = 0; ; attempt++) {
    try {
      const response = await transport().fetch(url, init);
      if (response.status >= 200 && response.status < 300) return response;
      overloaded = response.status === 529 ? overloaded + 1 : 0;
      if (response.status === 529 && (background || (!unattended && overloaded >= OVERLOAD_LIMIT))) {
        void response.body?.cancel().catch(() => {});
        throw new Error(PROVIDER_OVERLOADED);
      }
      const shouldRetry = response.headers.get("x-should-retry");
      const retryable = shouldRetry === "true" || (shouldRetry !== "false" && RETRYABLE_STATUS_CODES.has(response.status));
      if (retryable && attempt < retries) {
        if (response.status === 429 || response.status === 529) onRateLimit?.();
        const wait = waitBeforeRetry(response.status, attempt, response.headers.get("retry-after"), background, unattended);
        void response.body?.cancel().catch(() => {});
        await sleepSliced(wait, background, onRateLimit, signal);
        continue;
      }
      throw await statusError(response);
    } catch (error) {
      if (isAbortError(error) || signal?.aborted) throw error;
      const message = errorMessage(error);
      if (isSentinelError(message)) throw error;
      const transient = hasNetworkMarker(message) || message.includes("429") || message.includes("503");
      if (!transient || attempt >= retries) throw error;
      if (!background) onRateLimit?.();
      const cap = !background && unattended ? UNATTENDED_MAX_BACKOFF_MS : RETRY_MAX_DELAY_MS;
      const wait = Math.min(RETRY_BASE_DELAY_MS * 2 ** Math.min(attempt, 10) * (1 + 0.25 * transport().random()), cap);
      await transport().sleep(wait, signal);
    }
  }
}

export async function fetchJson<T = unknown>(url: string, init: RequestInit, querySource: QuerySource = "foreground"): Promise<T> {
  const response = await fetchWithRetry(url, init, RETRY_MAX_ATTEMPTS, undefined, querySource);
  return (await response.json()) as T;
}
