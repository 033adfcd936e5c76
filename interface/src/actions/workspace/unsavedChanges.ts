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

// Sent by the desktop host, cancelable, when the window is asked to close: a listener that cancels it keeps
// the window.
export const WINDOW_CLOSE_EVENT = "tesmoro:window-close";

// The desktop window's close (its caption button or the window manager's) asks the page first: while any
// document is unsaved the page keeps the window and asks; Discard closes it for good. Leaving the page (a
// reload, or a page in a browser, where there is no `closeWindow`) goes through "beforeunload" the same way,
// and there the browser's own leave prompt is all there is.
export function guardWindowClose(closeWindow: (() => Promise<void>) | null): Unsubscribe {
  let asking = false;
  let discarded = false;
  // True when the event was cancelled to keep the page.
  const hold = (event: Event): boolean => {
    if (discarded) return false;
    const lost = unsavedDocuments().map((d) => d.path);
    if (lost.length === 0) return false;
    event.preventDefault();
    if (!closeWindow || asking) return true;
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
    return true;
  };
  const onBeforeUnload = (event: BeforeUnloadEvent) => {
    if (hold(event)) event.returnValue = "";
  };
  window.addEventListener("beforeunload", onBeforeUnload);
  window.addEventListener(WINDOW_CLOSE_EVENT, hold);
  return () => {
    window.removeEventListener("beforeunload", onBeforeUnload);
    window.removeEventListener(WINDOW_CLOSE_EVENT, hold);
  };
}
