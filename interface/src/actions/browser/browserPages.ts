// What a browser pane's native page needs beyond one mount of its panel: the URL the child view is known to
// show and whether it has navigated yet (a tab switch may unmount the panel and mount it again over the same
// view), and the end of the view once its pane is gone or has turned into another kind.

import { childViews } from "../../platform/browser";
import { useAppStore } from "../../store/useAppStore";

export interface BrowserPage {
  // The URL the child view is known to show, so the panel never sends it where it just reported to be.
  settledUrl: string | null;
  hasNavigated: boolean;
}

const pages = new Map<string, BrowserPage>();
let unsubscribe: (() => void) | null = null;

export function browserLabel(paneId: string): string {
  return `browser:${paneId}`;
}

// The page of a pane, made on first use.
export function browserPage(paneId: string): BrowserPage {
  let page = pages.get(paneId);
  if (!page) pages.set(paneId, (page = { settledUrl: null, hasNavigated: false }));
  return page;
}

function closeEnded(panes: ReturnType<typeof useAppStore.getState>["panes"]): void {
  for (const paneId of [...pages.keys()]) {
    if (panes[paneId]?.kind === "browser") continue;
    pages.delete(paneId);
    childViews.close(browserLabel(paneId));
  }
  if (pages.size === 0) dispose();
}

// Marks the pane's child view as created: it is closed when the pane leaves the store or stops being a
// browser pane, never by an unmount alone.
export function watchBrowserPage(paneId: string): void {
  browserPage(paneId);
  if (unsubscribe) return;
  unsubscribe = useAppStore.subscribe((state, previous) => {
    if (state.panes !== previous.panes) closeEnded(state.panes);
  });
}

export function dispose(): void {
  unsubscribe?.();
  unsubscribe = null;
}
