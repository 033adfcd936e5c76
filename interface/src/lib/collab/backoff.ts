// How long a guest whose socket dropped waits before rejoining: doubling from half a second, at most 8 s.

export const RECONNECT_BASE_MS = 500;
export const RECONNECT_MAX_MS = 8_000;

/** The wait before the rejoin that follows `attempt` failed ones since the last successful open. */
export function reconnectDelayMs(attempt: number): number {
  return Math.min(RECONNECT_BASE_MS * 2 ** Math.max(0, attempt), RECONNECT_MAX_MS);
}
