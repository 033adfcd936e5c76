// What a shared SFTP pane shows, for the guests of a collaboration share. Nothing is shared yet, so there is
// nobody to tell.

import type { SftpListItem } from "../../types/sftp";

export function broadcastSftpForPane(_paneId: string, _view: { path: string; files: SftpListItem[] }): void {}
