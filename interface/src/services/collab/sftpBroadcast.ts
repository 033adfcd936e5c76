// What a shared SFTP pane shows, for the guests of a collaboration share. The file panel reports every
// listing here; the collaboration client, once loaded, takes them (it caches each one, and sends it when the
// pane is shared).

import type { SftpListItem } from "../../types/sftp";

type Listing = { path: string; files: Pick<SftpListItem, "name" | "type" | "size" | "nameUnreadable">[] };

let sink: ((paneId: string, view: Listing) => void) | null = null;

export function setSftpBroadcastSink(next: ((paneId: string, view: Listing) => void) | null): void {
  sink = next;
}

export function broadcastSftpForPane(paneId: string, view: Listing): void {
  sink?.(paneId, view);
}
