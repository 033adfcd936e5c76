// The panel's side of the documents: reads the visible files when they first show, renders from their state
// and saves the focused one. Read and write errors go to the pane's error banner, and only while the pane
// still holds the session (and, for a read, still shows the file).

import { useCallback, useEffect, useSyncExternalStore } from "react";
import {
  documentView,
  readDocument,
  saveDocument,
  subscribeDocument,
  type DocumentView,
  type SaveOutcome,
} from "../../services/editor/documents";
import { useAppStore } from "../../store/useAppStore";

export function useDocumentView(sessionId: string, path: string | null): DocumentView | null {
  const subscribe = useCallback(
    (cb: () => void) => (path ? subscribeDocument(sessionId, path, cb) : () => {}),
    [sessionId, path],
  );
  return useSyncExternalStore(subscribe, () => (path ? documentView(sessionId, path) : null));
}

function reportToPane(paneId: string, sessionId: string, errorMsg: string | undefined, stillShown?: string): void {
  const pane = useAppStore.getState().panes[paneId];
  if (!pane || pane.sessionId !== sessionId) return;
  if (stillShown !== undefined && pane.editorPath !== stillShown && pane.editorSecondaryPath !== stillShown) return;
  if (pane.errorMsg === errorMsg) return;
  useAppStore.getState().setPane(paneId, { errorMsg });
}

export function useEditorDocuments(paneId: string, sessionId: string, activePath: string, secondaryPath: string | null) {
  useEffect(() => {
    if (!sessionId) return;
    for (const path of new Set([activePath, secondaryPath])) {
      if (!path) continue;
      void readDocument(sessionId, path).then((error) => {
        if (error !== undefined) reportToPane(paneId, sessionId, error ?? undefined, path);
      });
    }
  }, [paneId, sessionId, activePath, secondaryPath]);

  const primary = useDocumentView(sessionId, activePath || null);
  const secondary = useDocumentView(sessionId, secondaryPath);

  const save = useCallback(
    async (path: string): Promise<SaveOutcome> => {
      if (!path || !sessionId) return { skipped: true };
      const outcome = await saveDocument(sessionId, path);
      if ("error" in outcome) reportToPane(paneId, sessionId, outcome.error);
      else if ("ok" in outcome) reportToPane(paneId, sessionId, undefined);
      return outcome;
    },
    [paneId, sessionId],
  );

  const loading =
    !activePath || !primary || primary.loading || (secondaryPath !== null && (!secondary || secondary.loading));
  return { primary, secondary, loading, save };
}
