// Native mode: the pane's child view created over the viewport and kept exactly on it. The view always
// paints above the page, so it is hidden whenever page content must be seen or reached there: the pane or
// its layer is hidden, a dialog or menu is open, a pane is being dragged.

import { useEffect, useRef, type RefObject } from "react";
import { childViews, type ViewRect } from "../../platform/browser";
import { browserPage, watchBrowserPage } from "../../actions/browser/browserPages";
import { useAppStore } from "../../store/useAppStore";

// The page's dialogs, pickers and menus; the alert, confirm and prompt dialogs too, which are built straight
// into the document with a class of their own.
export const OVERLAY_SELECTOR =
  ".modal-overlay, .new-tab-picker, .ui-confirm-overlay, .tab-picker, .workspace-tab-context-menu, .app-dialog-overlay";
const HIDDEN_PANE_SELECTOR = ".workspace-single-stack__pane:not(.is-active), .workspace-layer:not(.is-active)";
const DRAG_HANDLE_SELECTOR = ".pane-chrome__identity, .workspace-tab";
const NO_VIEWPORT: ViewRect = { x: 0, y: 0, width: 800, height: 600 };
// Off screen at a normal size, so the page keeps its layout while parked.
const PARKED: ViewRect = { x: -100000, y: -100000, width: 1200, height: 800 };
const TICK_MS = 500;

function viewportRect(el: HTMLElement | null): ViewRect | null {
  if (!el) return null;
  const r = el.getBoundingClientRect();
  return { x: r.left, y: r.top, width: r.width, height: r.height };
}

export function useNativeView(options: {
  enabled: boolean;
  paneId: string;
  label: string;
  startUrl: string;
  viewport: RefObject<HTMLDivElement | null>;
}): void {
  const { enabled, paneId, label, viewport } = options;
  const startUrl = useRef(options.startUrl);
  startUrl.current = options.startUrl;

  useEffect(() => {
    if (!enabled) return;
    let disposed = false;
    let lastSignature: string | null = null;
    let dragArmed = false;

    const page = browserPage(paneId);
    page.settledUrl = startUrl.current;
    watchBrowserPage(paneId);
    childViews.create(label, startUrl.current, viewportRect(viewport.current) ?? NO_VIEWPORT);

    const tick = () => {
      const el = viewport.current;
      if (disposed || !el) return;
      const rect = viewportRect(el)!;
      const visible =
        !el.closest(HIDDEN_PANE_SELECTOR) &&
        rect.width > 1 &&
        rect.height > 1 &&
        !useAppStore.getState().draggingPaneId &&
        !dragArmed &&
        !document.querySelector(OVERLAY_SELECTOR);
      const signature = visible ? [rect.x, rect.y, rect.width, rect.height].map(Math.round).join("|") : "hidden";
      if (signature === lastSignature) return;
      lastSignature = signature;
      if (visible) {
        childViews.setBounds(label, rect);
        childViews.show(label, true);
      } else {
        childViews.show(label, false);
      }
    };
    const park = () => {
      lastSignature = null;
      childViews.setBounds(label, PARKED);
      childViews.show(label, false);
    };
    const onPointerDown = (e: PointerEvent) => {
      if (!(e.target instanceof Element) || !e.target.closest(DRAG_HANDLE_SELECTOR)) return;
      dragArmed = true;
      park();
    };
    const onPointerUp = () => {
      dragArmed = false;
      tick();
    };

    tick();
    const sizes = new ResizeObserver(tick);
    if (viewport.current) sizes.observe(viewport.current);
    // Dialogs are attached to the body; its subtree is not watched, or every terminal update would tick.
    const bodyChildren = new MutationObserver(tick);
    bodyChildren.observe(document.body, { childList: true });
    const timer = window.setInterval(tick, TICK_MS);
    window.addEventListener("resize", tick);
    document.addEventListener("pointerdown", onPointerDown, true);
    document.addEventListener("dragstart", park, true);
    window.addEventListener("pointerup", onPointerUp, true);
    const unsubscribe = useAppStore.subscribe((s, prev) => {
      // The store changes before the workspace re-renders its slots: look again once they are drawn.
      if (s.focusedPaneId !== prev.focusedPaneId) {
        tick();
        requestAnimationFrame(tick);
      }
      if (prev.draggingPaneId !== null && s.draggingPaneId === null) {
        dragArmed = false;
        tick();
      }
    });

    return () => {
      disposed = true;
      sizes.disconnect();
      bodyChildren.disconnect();
      window.clearInterval(timer);
      window.removeEventListener("resize", tick);
      document.removeEventListener("pointerdown", onPointerDown, true);
      document.removeEventListener("dragstart", park, true);
      window.removeEventListener("pointerup", onPointerUp, true);
      unsubscribe();
      // Only hidden: the page survives until its pane is gone.
      childViews.show(label, false);
    };
  }, [enabled, paneId, label, viewport]);
}
