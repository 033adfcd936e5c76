// Merging a pulled list of saved workspaces into the local one. Entries are matched by id and the more recent
// one stays; deletions do not travel (a workspace deleted on one device comes back from any that still has it).

type Entry = Record<string, unknown>;

function parseList(text: string | null | undefined): unknown[] {
  if (typeof text !== "string") return [];
  try {
    const value: unknown = JSON.parse(text);
    return Array.isArray(value) ? value : [];
  } catch {
    return [];
  }
}

/** True for a missing or empty text, a text that is no JSON, and a JSON array without entries. */
export function isEmptyWorkspaceList(text: string | null | undefined): boolean {
  if (typeof text !== "string" || text === "") return true;
  try {
    const value: unknown = JSON.parse(text);
    return Array.isArray(value) && value.length === 0;
  } catch {
    return true;
  }
}

function recency(entry: Entry): string {
  if (typeof entry.lastUsedAt === "string" && entry.lastUsedAt !== "") return entry.lastUsedAt;
  if (typeof entry.savedAt === "string") return entry.savedAt;
  return "";
}

/**
 * The pulled entries, then those only present locally, one per id: of two entries with one id the strictly more
 * recent ("lastUsedAt", else "savedAt", compared as texts) stays, the pulled one on a tie. An empty local list
 * takes the pulled text exactly as it came.
 */
export function mergeSavedWorkspaces(localText: string | null | undefined, incomingText: string): string {
  const local = parseList(localText);
  if (local.length === 0) return incomingText;
  const byId = new Map<string, Entry>();
  for (const raw of [...parseList(incomingText), ...local]) {
    if (raw === null || typeof raw !== "object" || Array.isArray(raw)) continue;
    const entry = raw as Entry;
    if (typeof entry.id !== "string" || entry.id === "") continue;
    const kept = byId.get(entry.id);
    if (!kept || recency(entry) > recency(kept)) byId.set(entry.id, entry);
  }
  return JSON.stringify([...byId.values()]);
}
