// Page-wide knowledge about terminal sessions that must outlive a mounted terminal panel: which shells still
// run, each session's recent output for replay, its screen reader and writer, its grid size, the AI agent's
// working directory, and the reconnect attempts of each pane.

import { promptDirectory } from "../../lib/terminal/shellText";
import type { Unsubscribe } from "../../types/api";

export { shellQuoteSingle } from "../../lib/terminal/shellText";

export const SESSION_REPLAY_LIMIT = 200_000;

export type ScreenReader = (options: { includeScrollback: boolean }) => string;
export type LocalWriter = (text: string) => void;

export const activeShellSessionIds = new Set<string>();
export const sessionReplayBuffer = new Map<string, string>();
export const sessionLocalWriters = new Map<string, LocalWriter>();
export const sessionScreenReaders = new Map<string, ScreenReader>();
export const sessionPtyDims = new Map<string, { cols: number; rows: number }>();
const agentSessionCwds = new Map<string, string>();

export function appendReplayBuffer(sessionId: string, chunk: string): void {
  // A flood arrives in chunks of up to a megabyte: one that fills the limit alone replaces the history without
  // first being joined to it, which would copy both.
  if (chunk.length >= SESSION_REPLAY_LIMIT) {
    sessionReplayBuffer.set(sessionId, chunk.slice(chunk.length - SESSION_REPLAY_LIMIT));
    return;
  }
  const joined = (sessionReplayBuffer.get(sessionId) ?? "") + chunk;
  sessionReplayBuffer.set(
    sessionId,
    joined.length > SESSION_REPLAY_LIMIT ? joined.slice(joined.length - SESSION_REPLAY_LIMIT) : joined,
  );
}

export function getSessionCwd(sessionId: string): string | null {
  return promptDirectory(sessionReplayBuffer.get(sessionId) ?? "");
}

export function setSessionPtyDims(sessionId: string, cols: number, rows: number): void {
  sessionPtyDims.set(sessionId, { cols, rows });
}

export function setAgentSessionCwd(sessionId: string, dir: string): void {
  agentSessionCwds.set(sessionId, dir);
}

export function getAgentSessionCwd(sessionId: string): string | null {
  return agentSessionCwds.get(sessionId) ?? null;
}

export function writeLocalTerminalTranscript(sessionId: string, text: string): void {
  sessionLocalWriters.get(sessionId)?.(text);
}

// Reconnects begun for a pane since its last successful shell start. Kept by pane id because the pane's panel
// unmounts while the pane reconnects and a new panel mounts for the new session.
const reconnectAttempts = new Map<string, number>();

export function getReconnectAttempts(paneId: string): number {
  return reconnectAttempts.get(paneId) ?? 0;
}

export function setReconnectAttempts(paneId: string, attempts: number): void {
  if (attempts <= 0) reconnectAttempts.delete(paneId);
  else reconnectAttempts.set(paneId, attempts);
}

// The ends of shells, watched for the page rather than for a panel, so the live-shell set stays true while no
// panel for a session is mounted. Each end also advances the session's end count, which lets a shell start
// tell whether its shell already ended before its reply was handled.
export interface ShellEndSource {
  onShellClosed(sessionId: string, cb: () => void): Unsubscribe;
}

const shellEndWatches = new Map<string, Unsubscribe>();
const shellEndCounts = new Map<string, number>();
let endSource: ShellEndSource | null = null;

export function watchShellEnds(source: ShellEndSource): void {
  if (endSource !== source) disposeSessionState();
  endSource = source;
}

// Watches a session's shell until it ends; call it before starting the shell. Answers the session's end
// count at that moment.
export function watchSessionShell(sessionId: string): number {
  if (endSource && !shellEndWatches.has(sessionId)) {
    shellEndWatches.set(
      sessionId,
      endSource.onShellClosed(sessionId, () => {
        shellEndCounts.set(sessionId, (shellEndCounts.get(sessionId) ?? 0) + 1);
        activeShellSessionIds.delete(sessionId);
        shellEndWatches.get(sessionId)?.();
        shellEndWatches.delete(sessionId);
      }),
    );
  }
  return shellEndCounts.get(sessionId) ?? 0;
}

export function shellEndCount(sessionId: string): number {
  return shellEndCounts.get(sessionId) ?? 0;
}

// Stops the watches and forgets everything (page unload, tests).
export function disposeSessionState(): void {
  for (const stop of shellEndWatches.values()) stop();
  shellEndWatches.clear();
  shellEndCounts.clear();
  endSource = null;
  activeShellSessionIds.clear();
  sessionReplayBuffer.clear();
  sessionLocalWriters.clear();
  sessionScreenReaders.clear();
  sessionPtyDims.clear();
  agentSessionCwds.clear();
  reconnectAttempts.clear();
}
