// The logs tab's reading of log lines: a line's level from its first level tag, and the filters.

export type LogLevel = "error" | "warn" | "info" | "debug";
export type LogFilter = "all" | "error" | "warn" | "info";

export const LOG_FILTERS: readonly LogFilter[] = ["all", "error", "warn", "info"];

const LEVEL_TAG = /\[(error|warn|info|debug|verbose)\]/i;

export function logLevel(line: string): LogLevel | null {
  const m = LEVEL_TAG.exec(line);
  if (!m) return null;
  const word = m[1].toLowerCase();
  return word === "verbose" ? "debug" : (word as LogLevel);
}

function passesLevel(level: LogLevel | null, filter: LogFilter): boolean {
  switch (filter) {
    case "all":
      return true;
    case "error":
      return level === "error";
    case "warn":
      return level === "warn" || level === "error";
    case "info":
      return level === "info";
  }
}

// The search text is matched as typed (spaces included), without regard to case; a blank one keeps all.
export function filterLogLines(lines: readonly string[], filter: LogFilter, search: string): string[] {
  const needle = search.trim() ? search.toLowerCase() : null;
  return lines.filter((line) => passesLevel(logLevel(line), filter) && (!needle || line.toLowerCase().includes(needle)));
}
