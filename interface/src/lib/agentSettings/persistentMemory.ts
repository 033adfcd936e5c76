// Notes the agent keeps per host and sees again in later conversations with that host. Local to this device.

import { browserPageHost, type PageHost } from "../pageStorage";

export const AGENT_MEMORY_KEY_PREFIX = "tesmoro.v2.agentMemory.";
const MAX_ENTRIES = 50;
const MAX_ENTRY_CHARS = 500;
const MAX_TOTAL_CHARS = 6000;
/** A new note whose first characters begin an existing note is taken as a repeat. */
const DUPLICATE_PREFIX_CHARS = 80;

export interface PersistentMemoryEntry {
  text: string;
  at: string;
}

export function loadPersistentMemory(hostId: string, host: PageHost = browserPageHost()): PersistentMemoryEntry[] {
  if (!hostId) return [];
  try {
    const raw = host.storage?.getItem(AGENT_MEMORY_KEY_PREFIX + hostId);
    if (raw == null) return [];
    const list: unknown = JSON.parse(raw);
    if (!Array.isArray(list)) return [];
    return list
      .filter((e): e is PersistentMemoryEntry =>
        typeof e === "object" && e !== null && typeof (e as { text?: unknown }).text === "string")
      .map((e) => ({ text: e.text, at: typeof e.at === "string" ? e.at : "" }))
      .slice(-MAX_ENTRIES);
  } catch {
    return [];
  }
}

export function appendPersistentMemory(hostId: string, text: string, host: PageHost = browserPageHost(),
  now: Date = new Date()): void {
  if (!hostId || !text.trim()) return;
  const note = text.trim().slice(0, MAX_ENTRY_CHARS);
  const entries = loadPersistentMemory(hostId, host);
  const head = note.slice(0, DUPLICATE_PREFIX_CHARS);
  if (entries.some((e) => e.text.startsWith(head))) return;
  entries.push({ text: note, at: now.toISOString() });
  const total = () => entries.reduce((sum, e) => sum + e.text.length, 0);
  while (entries.length > MAX_ENTRIES || total() > MAX_TOTAL_CHARS) entries.shift();
  try {
    host.storage?.setItem(AGENT_MEMORY_KEY_PREFIX + hostId, JSON.stringify(entries));
  } catch {
    // a full or forbidden storage loses the note, nothing else
  }
}

export function formatPersistentMemoryNote(entries: PersistentMemoryEntry[]): string | null {
  if (!entries.length) return null;
  return "\n---\nPERSISTENT MEMORY (remembered from past sessions with this host):\n"
    + entries.map((e) => `- ${e.text}`).join("\n");
}
