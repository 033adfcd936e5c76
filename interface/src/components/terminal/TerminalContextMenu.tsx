// The terminal's right-click menu.

import { forwardRef } from "react";

export const CONTEXT_MENU_WIDTH_PX = 204;
export const CONTEXT_MENU_HEIGHT_PX = 116;
const EDGE_PX = 4;

// The menu's place in panel pixels: inside the panel, never closer than 4 px to its top-left edges.
export function contextMenuPosition(
  pointer: { x: number; y: number },
  panel: { left: number; top: number; width: number; height: number },
): { x: number; y: number } {
  return {
    x: Math.max(EDGE_PX, Math.min(pointer.x - panel.left, panel.width - CONTEXT_MENU_WIDTH_PX)),
    y: Math.max(EDGE_PX, Math.min(pointer.y - panel.top, panel.height - CONTEXT_MENU_HEIGHT_PX)),
  };
}

export interface TerminalContextMenuProps {
  x: number;
  y: number;
  onCopy(): void;
  onPaste(): void;
  onSelectAll(): void;
}

export const TerminalContextMenu = forwardRef<HTMLDivElement, TerminalContextMenuProps>(function TerminalContextMenu(
  { x, y, onCopy, onPaste, onSelectAll },
  ref,
) {
  const item = (label: string, action: () => void) => (
    <button type="button" className="workspace-tab-context-menu__item" role="menuitem" onClick={action}>
      {label}
    </button>
  );
  return (
    <div ref={ref} className="workspace-tab-context-menu" role="menu" aria-label="Terminal actions" style={{ position: "absolute", left: x, top: y }}>
      {item("Copy", onCopy)}
      {item("Paste", onPaste)}
      {item("Select all", onSelectAll)}
    </div>
  );
});
