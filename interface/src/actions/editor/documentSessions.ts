// Ends the documents of a session once no pane holds that session: its panes were closed, disconnected or
// reconnected on a new session. The sweep starts with the page's editor stack.

import { useAppStore } from "../../store/useAppStore";
import type { PaneRuntime } from "../../types/workspace";
import { disposeSessionDocuments, documentSessions } from "../../services/editor/documents";
import { initializeMonacoStack, type MonacoApi } from "../../services/editor/monacoSetup";

function sweep(panes: Record<string, PaneRuntime>): void {
  const live = new Set(Object.values(panes).map((p) => p.sessionId));
  for (const sessionId of documentSessions()) if (!live.has(sessionId)) disposeSessionDocuments(sessionId);
}

let stop: (() => void) | null = null;

export function watchEditorSessions(): void {
  stop ??= useAppStore.subscribe((state, previous) => {
    if (state.panes !== previous.panes) sweep(state.panes);
  });
}

/** Monaco, set up once per page, with the sweep of ended sessions' documents running. */
export function startEditorStack(): MonacoApi {
  const monaco = initializeMonacoStack();
  watchEditorSessions();
  return monaco;
}
