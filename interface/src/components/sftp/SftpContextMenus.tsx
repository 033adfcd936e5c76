// The entry menu (a file or folder row) and the area menu (the list outside rows).

import type { SelectedEntry, SftpContextMenuState } from "../../types/sftp";
import { ContextMenu } from "../menu/ContextMenu";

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

interface Item {
  label: string;
  run(): void;
  danger?: boolean;
}

export function SftpContextMenus(props: SftpContextMenusProps) {
  const { menu, entry, onClose } = props;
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
    <ContextMenu x={menu.x} y={menu.y} className="sftp-menu" label={label} onClose={() => onClose()}>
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
    </ContextMenu>
  );
}
