// Reading a drop's files while the drop event lasts (a DataTransfer empties once its handler returns).

import type { DroppedFile } from "../../types/sftp";

export const carriesFiles = (dt: DataTransfer | null): boolean => !!dt && Array.from(dt.types).includes("Files");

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
