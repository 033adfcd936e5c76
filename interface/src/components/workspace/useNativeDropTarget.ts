// Drop targets whose drag listeners sit on the element itself, attached the moment the element exists: a
// webview does not offer a drop to an element that only cancels dragover through React's delegated handlers.

import { useCallback, useRef } from "react";

export interface DropHandlers {
  dragenter?(event: DragEvent, element: HTMLElement): void;
  dragover?(event: DragEvent, element: HTMLElement): void;
  dragleave?(event: DragEvent, element: HTMLElement): void;
  drop?(event: DragEvent, element: HTMLElement): void;
}

const EVENTS = ["dragenter", "dragover", "dragleave", "drop"] as const;

// A ref callback; the handlers are read at event time, so they may change on every render.
export function useNativeDropTarget(handlers: DropHandlers): (element: HTMLElement | null) => void {
  const latest = useRef(handlers);
  latest.current = handlers;
  const detach = useRef<(() => void) | null>(null);
  return useCallback((element: HTMLElement | null) => {
    detach.current?.();
    detach.current = null;
    if (!element) return;
    const bound = EVENTS.map((name) => {
      const listener = (event: Event) => latest.current[name]?.(event as DragEvent, element);
      element.addEventListener(name, listener);
      return () => element.removeEventListener(name, listener);
    });
    detach.current = () => bound.forEach((off) => off());
  }, []);
}

// A dragleave into a child, or one whose point is still inside the element, is not a real leave.
export function isRealLeave(event: DragEvent, element: HTMLElement): boolean {
  const next = event.relatedTarget as Node | null;
  if (next && element.contains(next)) return false;
  const r = element.getBoundingClientRect();
  const inside = event.clientX > r.left && event.clientX < r.right && event.clientY > r.top && event.clientY < r.bottom;
  return !inside;
}

export function acceptMove(event: DragEvent): void {
  event.preventDefault();
  if (event.dataTransfer) event.dataTransfer.dropEffect = "move";
}
