// The stored terminal preference record, as far as the workspace store needs it before the terminal's own
// reader exists: the record is read once from storage and written back whole.

export const TERMINAL_PREFS_KEY = "tesmoro.v2.terminalPrefs";

export interface TerminalPreferences {
  sshKeepaliveInterval: number;
  [field: string]: unknown;
}

export const DEFAULT_KEEPALIVE_SECONDS = 10;

export function readTerminalPrefs(storage: Pick<Storage, "getItem"> | undefined): TerminalPreferences {
  let stored: Record<string, unknown> = {};
  try {
    const parsed: unknown = JSON.parse(storage?.getItem(TERMINAL_PREFS_KEY) ?? "{}");
    if (parsed && typeof parsed === "object" && !Array.isArray(parsed)) stored = parsed as Record<string, unknown>;
  } catch {
    // a corrupt record reads as the defaults
  }
  const interval = stored.sshKeepaliveInterval;
  const keepalive =
    typeof interval === "number" && Number.isFinite(interval)
      ? Math.min(120, Math.max(0, Math.round(interval)))
      : DEFAULT_KEEPALIVE_SECONDS;
  return { ...stored, sshKeepaliveInterval: keepalive };
}
