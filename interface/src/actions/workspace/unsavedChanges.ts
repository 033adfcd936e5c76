// Closing never drops unsaved editor text without asking: closing panes that hold the last hold on a session
// with unsaved documents, or the window while any document is unsaved, asks first, with Cancel the default.

import { DISCARD_UNSAVED_TITLE, discardUnsavedBody, sessionsEndedByClosing } from "../../lib/editor/unsavedChanges";
import { unsavedDocuments } from "../../services/editor/documents";
import { useAppStore } from "../../store/useAppStore";
import { requestConfirm } from "../../store/useUiFeedback";
import type { Unsubscribe } from "../../types/api";

// The unsaved files that closing these panes would throw away.
export function unsavedFilesLostByClosing(paneIds: Iterable<string>): string[] {
  const ended = sessionsEndedByClosing(useAppStore.getState().panes, new Set(paneIds));
  return unsavedDocuments()
    .filter((d) => ended.has(d.sessionId))
    .map((d) => d.path);
}

function askToDiscard(paths: string[]): Promise<boolean> {
  return requestConfirm({
    title: DISCARD_UNSAVED_TITLE,
    body: discardUnsavedBody(paths),
    confirmLabel: "Discard",
    cancelLabel: "Cancel",
    destructive: true,
    defaultAction: "cancel",
  });
}

// True when the panes may close: nothing unsaved would go with them, or the user chose to discard it.
export async function confirmClosingPanes(paneIds: Iterable<string>): Promise<boolean> {
  const lost = unsavedFilesLostByClosing(paneIds);
  return lost.length === 0 || askToDiscard(lost);
}

// The desktop window's close (its caption button or the window manager's) goes through the page's
// "beforeunload": while any document is unsaved the page keeps the window and asks; Discard closes it for good.
// Without `closeWindow` (a page in a browser) the browser's own leave prompt is all there is.
export function guardWindowClose(closeWindow: (() => Promise<void>) | null): Unsubscribe {
  let asking = false;
  let discarded = false;
  const onBeforeUnload = (event: BeforeUnloadEvent) => {
    if (discarded) return;
    const lost = unsavedDocuments().map((d) => d.path);
    if (lost.length === 0) return;
    event.preventDefault();
    event.returnValue = "";
    if (!closeWindow || asking) return;
    asking = true;
    // After the event: the close it stopped has to be answered before a card can show.
    setTimeout(() => {
      void askToDiscard(lost).then((discard) => {
        asking = false;
        if (!discard) return;
        discarded = true;
        void closeWindow().catch(() => {
          discarded = false;
        });
      });
    }, 0);
  };
  window.addEventListener("beforeunload", onBeforeUnload);
  return () => window.removeEventListener("beforeunload", onBeforeUnload);
}
