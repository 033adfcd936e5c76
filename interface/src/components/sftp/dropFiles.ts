// Reading a drop's files while the drop event lasts (a DataTransfer empties once its handler returns).

import type { DroppedFile } from "../../types/sftp";

// A drag of files from the desktop. The desktop host's view announces such a drag as a URI list rather than
// "Files" (and hands over neither files nor URIs; its host keeps the paths), so a URI list that is not one of
// the interface's own drags counts too.
export function carriesFiles(dt: DataTransfer | null): boolean {
  if (!dt) return false;
  const types = Array.from(dt.types);
  if (types.includes("Files")) return true;
  return types.includes("text/uri-list") && !types.some((t) => t.startsWith("application/x-tesmoro-"));
}

export function filesOfDrop(dt: DataTransfer): DroppedFile[] {
  const fromItems = Array.from(dt.items ?? [])
    .filter((item) => item.kind === "file")
    .map((item) => item.getAsFile())
    .filter((f): f is File => !!f);
  const files = fromItems.length ? fromItems : Array.from(dt.files ?? []);
  return files.map((file) => {
    // Some hosts put the file's native path on the object; the standard File has none.
    const native = (file as File & { path?: unknown }).path;
    return {
      name: file.name,
      size: file.size,
      lastModified: file.lastModified,
      path: typeof native === "string" ? native : undefined,
      file,
    };
  });
}
