// The file panel's records: listing entries, transfers, drops and the transport the panel runs against.

import type { CommandOutcome, SftpProgress, Unsubscribe } from "./api";

export type SftpEntryType = "d" | "-" | "l" | "b" | "c" | "p" | "s";

export interface SftpListItem {
  name: string;
  type: SftpEntryType;
  size: number;
  // The server's name is not valid UTF-8: `name` shows it with replacement characters and names no file.
  nameUnreadable?: boolean;
}

export type SftpListReply = { files: SftpListItem[] } | { error: string };

// A file of a drop: its local path when the page or the host knows one, else only what the page shows.
export interface DroppedFile {
  name: string;
  size: number;
  lastModified: number;
  path?: string;
  file?: Blob;
}

// What the panel runs against: the pane's own session, or (for a collaboration guest) a relay to the host
// that shares it. `id` filters progress events and is the sessionId of plugin events.
export interface SftpTransport {
  id: string;
  local: boolean;
  list(remotePath: string): Promise<SftpListReply>;
  mkdir(remotePath: string): Promise<CommandOutcome>;
  createFile(remotePath: string): Promise<CommandOutcome>;
  move(sourcePath: string, destinationPath: string): Promise<CommandOutcome>;
  delete(remotePath: string, isDir: boolean): Promise<CommandOutcome>;
  download(remotePath: string, name: string, transferId: string): Promise<CommandOutcome>;
  uploadFiles(files: DroppedFile[], targetDir: string, transferIdPrefix: string): Promise<CommandOutcome>;
  onProgress(cb: (progress: SftpProgress) => void): Unsubscribe;
}

export interface SelectedEntry {
  path: string;
  name: string;
  isDir: boolean;
}

export interface SftpContextMenuState {
  x: number;
  y: number;
  kind: "entry" | "area";
  path?: string;
}

export const SFTP_FILE_REF_TYPE = "application/x-tesmoro-sftp-file-ref";

export interface SftpDraggedReference {
  kind: "sftp-file-reference";
  hostId: string | null;
  remotePath: string;
  name: string;
}

export interface TransferView {
  name: string;
  transferred: number;
  total: number;
}
