// The editor's save key: Ctrl+S, or Cmd+S on macOS. On Linux the Meta key belongs to the desktop, so a
// Meta-only key would leave no keyboard save there.

export interface KeyLike {
  key: string;
  ctrlKey: boolean;
  metaKey: boolean;
  shiftKey: boolean;
  altKey: boolean;
}

export function isEditorSaveKey(e: KeyLike, mac: boolean): boolean {
  if (e.key !== "s" && e.key !== "S") return false;
  if (e.shiftKey || e.altKey) return false;
  return mac ? e.metaKey && !e.ctrlKey : e.ctrlKey && !e.metaKey;
}
