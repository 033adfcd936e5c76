// Diagnostic lines for developers, written only while the local debug flag is on. Never pass secrets.

export const DEBUG_FLAG_KEY = "tesmoro.debug";

const ON_VALUES = new Set(["1", "true", "yes", "on"]);

export function isDebugFlagOn(value: string | null | undefined): boolean {
  return value !== null && value !== undefined && ON_VALUES.has(value.trim().toLowerCase());
}

function readFlag(): string | null {
  try {
    return window.localStorage.getItem(DEBUG_FLAG_KEY);
  } catch {
    return null;
  }
}

function dataText(data: unknown): string {
  try {
    const json = JSON.stringify(data);
    if (json !== undefined) return json;
  } catch {
    // falls through to the plain text form
  }
  return String(data);
}

export function debugLog(scope: string, message: string, data?: unknown): void {
  if (!isDebugFlagOn(readFlag())) return;
  const line = `[${scope}] ${message}`;
  if (data === undefined) {
    console.debug(line);
    window.api?.log.debug(line);
    return;
  }
  console.debug(line, data);
  window.api?.log.debug(line, dataText(data));
}
