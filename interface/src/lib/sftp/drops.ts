// The files of one drop, each taken once.

import type { DroppedFile } from "../../types/sftp";

// A file is the same file when its local path is; without one, when name, size and modification time agree.
export function dropKey(file: DroppedFile): string {
  const path = file.path?.trim();
  return path ? path : `${file.name}:${file.size}:${file.lastModified}`;
}

export function uniqueDroppedFiles(files: readonly DroppedFile[]): DroppedFile[] {
  const seen = new Set<string>();
  return files.filter((file) => {
    const key = dropKey(file);
    if (seen.has(key)) return false;
    seen.add(key);
    return true;
  });
}

// A dropped local path as a file of the drop, named by its last component.
export function droppedPath(path: string): DroppedFile {
  const trimmed = path.trim().replace(/\/+$/, "");
  return { name: trimmed.slice(trimmed.lastIndexOf("/") + 1) || trimmed, size: 0, lastModified: 0, path: path.trim() };
}
