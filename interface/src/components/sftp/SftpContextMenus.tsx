// The entry menu (a file or folder row) and the area menu (the list outside rows), fixed at the pointer and
// turned towards the window's middle near its right and bottom edges.

import { useEffect, type CSSProperties } from "react";
import type { SelectedEntry, SftpContextMenuState } from "../../types/sftp";

export interface SftpContextMenusProps {
  menu: SftpContextMenuState | null;
  entry: SelectedEntry | null;
  onClose(): void;
  onEdit(entry: SelectedEntry): void;
  onDownload(entry: SelectedEntry): void;
  onCopyPath(path: string): void;
  onMove(entry: SelectedEntry): void;
  onRename(entry: SelectedEntry): void;
  onDelete(entry: SelectedEntry): void;
  onNewFolder(base: string): void;
  onNewFile(base: string): void;
}

function placement(x: number, y: number): CSSProperties {
  const style: CSSProperties = { position: "fixed" };
  if (x > window.innerWidth * 0.65) style.right = window.innerWidth - x;
  else style.left = x;
  if (y > window.innerHeight * 0.65) style.bottom = window.innerHeight - y;
  else style.top = y;
  return style;
}

interface Item {
  label: string;
  run(): void;
  danger?: boolean;
}

export function SftpContextMenus(props: SftpContextMenusProps) {
  const { menu, entry, onClose } = props;
  useEffect(() => {
    if (!menu) return;
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "Escape") onClose();
    };
    window.addEventListener("click", onClose);
    window.addEventListener("blur", onClose);
    window.addEventListener("keydown", onKey);
    return () => {
      window.removeEventListener("click", onClose);
      window.removeEventListener("blur", onClose);
      window.removeEventListener("keydown", onKey);
    };
  }, [menu, onClose]);
  if (!menu) return null;

  let items: (Item | "divider")[];
  let label: string;
  if (menu.kind === "entry") {
    if (!entry || entry.path !== menu.path) return null;
    label = `Actions for ${entry.name}`;
    const common: Item[] = [
      { label: "Copy path", run: () => props.onCopyPath(entry.path) },
      { label: "Move", run: () => props.onMove(entry) },
      { label: "Rename", run: () => props.onRename(entry) },
    ];
    const del: Item = { label: "Delete", run: () => props.onDelete(entry), danger: true };
    items = entry.isDir
      ? [
          ...common,
          { label: "New Folder Here", run: () => props.onNewFolder(entry.path) },
          { label: "New File Here", run: () => props.onNewFile(entry.path) },
          "divider",
          del,
        ]
      : [
          { label: "Edit", run: () => props.onEdit(entry) },
          { label: "Download", run: () => props.onDownload(entry) },
          ...common,
          "divider",
          del,
        ];
  } else {
    label = "Folder actions";
    items = [
      { label: "New Folder", run: () => props.onNewFolder("") },
      { label: "New File", run: () => props.onNewFile("") },
    ];
  }

  return (
    <div className="sftp-menu" role="menu" aria-label={label} style={placement(menu.x, menu.y)} onContextMenu={(e) => e.preventDefault()}>
      {items.map((item, i) =>
        item === "divider" ? (
          <div key={`divider-${i}`} className="sftp-menu__divider" role="separator" />
        ) : (
          <button
            key={item.label}
            type="button"
            role="menuitem"
            className={`sftp-menu__item${item.danger ? " sftp-menu__item--danger" : ""}`}
            onClick={(e) => {
              e.stopPropagation();
              item.run();
              onClose();
            }}
          >
            {item.label}
          </button>
        ),
      )}
    </div>
  );
}
