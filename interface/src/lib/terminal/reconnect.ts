// The automatic reconnection schedule of a terminal pane whose shell ended.

export const RECONNECT_LIMIT = 5;

// Attempt 0, 1, 2, ... waits 1, 2, 4, 8 and 16 seconds.
export function reconnectDelayMs(attempt: number): number {
  return Math.min(1000 * 2 ** attempt, 16000);
}

export const SESSION_CLOSED_LINE = "\r\n\x1b[90m[Session closed]\x1b[0m\r\n";

export function reconnectFailedLine(): string {
  return `\r\n\x1b[91m[Auto-reconnect failed after ${RECONNECT_LIMIT} attempts]\x1b[0m\r\n`;
}

export function reconnectingLine(attempt: number): string {
  const seconds = Math.round(reconnectDelayMs(attempt) / 1000);
  return `\r\n\x1b[90m[Reconnecting in ${seconds}s... (attempt ${attempt + 1}/${RECONNECT_LIMIT})]\x1b[0m\r\n`;
}

// A shell that could not start is told in the terminal, so the pane does not sit blank; Enter tries again.
export function shellStartFailedLine(error: string): string {
  const text = error.replace(/[\u0000-\u001f\u007f-\u009f]/g, " ");
  return `\r\n\x1b[91m[Shell failed to start: ${text}]\x1b[0m Press Enter to try again.\r\n`;
}
