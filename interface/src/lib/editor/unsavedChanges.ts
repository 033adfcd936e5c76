// What closing panes would throw away of the editor's unsaved text, and how the question names it. An editor
// document belongs to its session, not to one pane: it goes only once no pane holds that session any more.

import { basename } from "./language";

export const DISCARD_UNSAVED_TITLE = "Discard unsaved changes?";
const NAMED_AT_MOST = 3;

// The sessions that no pane holds once the closing panes are gone.
export function sessionsEndedByClosing(
  panes: Record<string, { sessionId?: string | null }>,
  closing: ReadonlySet<string>,
): Set<string> {
  const ended = new Set<string>();
  const kept = new Set<string>();
  for (const [id, pane] of Object.entries(panes)) {
    if (!pane.sessionId) continue;
    (closing.has(id) ? ended : kept).add(pane.sessionId);
  }
  for (const sessionId of kept) ended.delete(sessionId);
  return ended;
}

// "Changes to a.ts, b.ts and c.ts are not saved.", at most three names and then how many more. A name that two
// of the files share is given as the whole path, so the list never shows one name twice.
export function discardUnsavedBody(paths: readonly string[]): string {
  const names = paths.map(basename);
  const shown = names.map((name, i) => (names.indexOf(name) !== names.lastIndexOf(name) ? paths[i] : name)).slice(0, NAMED_AT_MOST);
  const more = paths.length - shown.length;
  const parts = more > 0 ? [...shown, `${more} more`] : shown;
  const list = parts.length > 1 ? `${parts.slice(0, -1).join(", ")} and ${parts[parts.length - 1]}` : parts[0] ?? "";
  return `Changes to ${list} are not saved.`;
}
