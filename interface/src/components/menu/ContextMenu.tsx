// A context menu at a pointer position: placed by the one rule of lib/ui/menuPlacement once its size is
// known, closed by Escape, by a press anywhere outside it and when the window loses focus. Its entries are
// the caller's.

import { useLayoutEffect, useEffect, useRef, useState, type CSSProperties, type ReactNode } from "react";
import { placeMenu } from "../../lib/ui/menuPlacement";

export interface ContextMenuProps {
  // The pointer, in window pixels.
  x: number;
  y: number;
  className: string;
  label?: string;
  // Called with the press that closed the menu, when a press did.
  onClose(press?: PointerEvent): void;
  children: ReactNode;
}

export function ContextMenu({ x, y, className, label, onClose, children }: ContextMenuProps) {
  const box = useRef<HTMLDivElement>(null);
  const [place, setPlace] = useState<{ left: number; top: number } | null>(null);
  const closeRef = useRef(onClose);
  closeRef.current = onClose;

  useLayoutEffect(() => {
    const el = box.current;
    if (!el) return;
    const size = { width: el.offsetWidth, height: el.offsetHeight };
    setPlace(placeMenu({ x, y }, size, { width: window.innerWidth, height: window.innerHeight }));
  }, [x, y]);

  useEffect(() => {
    const onPress = (e: PointerEvent) => {
      if (!box.current?.contains(e.target as Node)) closeRef.current(e);
    };
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "Escape") closeRef.current();
    };
    const onBlur = () => closeRef.current();
    window.addEventListener("pointerdown", onPress, true);
    window.addEventListener("keydown", onKey, true);
    window.addEventListener("blur", onBlur);
    return () => {
      window.removeEventListener("pointerdown", onPress, true);
      window.removeEventListener("keydown", onKey, true);
      window.removeEventListener("blur", onBlur);
    };
  }, []);

  const style: CSSProperties = place
    ? { position: "fixed", left: place.left, top: place.top }
    : { position: "fixed", left: x, top: y, visibility: "hidden" };
  return (
    <div ref={box} className={className} role="menu" aria-label={label} style={style} onContextMenu={(e) => e.preventDefault()}>
      {children}
    </div>
  );
}
