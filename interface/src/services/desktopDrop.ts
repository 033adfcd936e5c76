// What the desktop host knows of a drag onto the window: its view hands the page neither paths nor the
// files of a desktop drag, so the host keeps the URIs of the current (or last) drag and gives their local
// paths when asked.

import { pageHostFunctions } from "../platform/hostFunctions";

/** A desktop host is there to ask. */
export function desktopHostPresent(): boolean {
  return pageHostFunctions() !== null;
}

// The local paths of the files and folders of the current drag, or of the last drop once it has ended; none
// outside the desktop host, or where its view hands the page the files themselves.
export async function droppedLocalPaths(): Promise<string[]> {
  const host = pageHostFunctions();
  if (!host) return [];
  try {
    const paths = await host.drop.localPaths();
    return Array.isArray(paths) ? paths.filter((p): p is string => typeof p === "string" && p.trim() !== "") : [];
  } catch {
    return [];
  }
}
