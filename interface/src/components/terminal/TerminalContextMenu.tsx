// The terminal's right-click menu.

import { ContextMenu } from "../menu/ContextMenu";

export interface TerminalContextMenuProps {
  x: number;
  y: number;
  onClose(press?: PointerEvent): void;
  onCopy(): void;
  onPaste(): void;
  onSelectAll(): void;
}

export function TerminalContextMenu({ x, y, onClose, onCopy, onPaste, onSelectAll }: TerminalContextMenuProps) {
  const item = (label: string, action: () => void) => (
    <button type="button" className="workspace-tab-context-menu__item" role="menuitem" onClick={action}>
      {label}
    </button>
  );
  return (
    <ContextMenu x={x} y={y} className="workspace-tab-context-menu" label="Terminal actions" onClose={onClose}>
      {item("Copy", onCopy)}
      {item("Paste", onPaste)}
      {item("Select all", onSelectAll)}
    </ContextMenu>
  );
}
