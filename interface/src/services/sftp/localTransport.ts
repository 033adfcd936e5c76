// The direct transport: the file panel's operations on the pane's own session through `window.api.sftp`.
// One transport per session id, shared by every panel on that session; its one progress subscription to the
// gateway lives while any panel listens.

import { isSafeLocalName, refusedNameText, transferId, uploadRemotePath } from "../../lib/sftp/paths";
import { gateway } from "../../platform/gateway";
import type { CommandOutcome, SftpProgress, Unsubscribe } from "../../types/api";
import type { DroppedFile, SftpListItem, SftpListReply, SftpTransport } from "../../types/sftp";
import { hostPaths } from "../../platform/hostFunctions";

export const DROP_WITHOUT_PATHS = "Local drop did not expose valid file paths.";

function failureText(error: unknown): string {
  if (error instanceof Error) return error.message;
  return typeof error === "string" ? error : String(error);
}

function listReply(reply: unknown): SftpListReply {
  if (reply && typeof reply === "object") {
    const r = reply as { files?: unknown; error?: unknown };
    if (typeof r.error === "string") return { error: r.error };
    if (Array.isArray(r.files)) return { files: r.files as SftpListItem[] };
  }
  return { error: "The listing reply could not be read" };
}

export function createLocalSftpTransport(sessionId: string): SftpTransport {
  const sftp = () => gateway().sftp;
  const listeners = new Set<(p: SftpProgress) => void>();
  let unsubscribe: Unsubscribe | null = null;

  const onProgress = (cb: (p: SftpProgress) => void): Unsubscribe => {
    listeners.add(cb);
    unsubscribe ??= sftp().onProgress((progress) => {
      for (const listener of [...listeners]) listener(progress);
    });
    return () => {
      listeners.delete(cb);
      if (listeners.size === 0 && unsubscribe) {
        unsubscribe();
        unsubscribe = null;
      }
    };
  };

  return {
    id: sessionId,
    local: true,
    list: async (p) => listReply(await sftp().list(sessionId, p)),
    mkdir: (p) => sftp().mkdir(sessionId, p),
    createFile: (p) => sftp().createFile(sessionId, p),
    move: (s, d) => sftp().move(sessionId, s, d),
    delete: (p, isDir) => sftp().delete(sessionId, p, isDir),
    async download(remotePath, name, id): Promise<CommandOutcome> {
      if (!isSafeLocalName(name)) return { error: refusedNameText(name) };
      // The host names the user's download folder; the download creates it when it is missing.
      let folder: string;
      try {
        folder = await hostPaths.downloadDir();
      } catch (error) {
        return { error: failureText(error) };
      }
      return sftp().download(sessionId, remotePath, `${folder.replace(/\/+$/, "")}/${name}`, id);
    },
    async uploadFiles(files: DroppedFile[], targetDir, prefix): Promise<CommandOutcome> {
      for (const file of files) {
        const localPath = file.path?.trim();
        if (!localPath) return { error: DROP_WITHOUT_PATHS };
        const reply = await sftp().upload(sessionId, localPath, uploadRemotePath(targetDir, file.name), transferId(prefix));
        if (reply && "error" in reply) return reply;
      }
      return { ok: true };
    },
    onProgress,
  };
}

const transports = new Map<string, SftpTransport>();

// The session's direct transport, made on first use.
export function localTransportFor(sessionId: string): SftpTransport {
  let transport = transports.get(sessionId);
  if (!transport) {
    transport = createLocalSftpTransport(sessionId);
    transports.set(sessionId, transport);
  }
  return transport;
}

// Forgets the session's transport once its session has ended.
export function forgetLocalTransport(sessionId: string): void {
  transports.delete(sessionId);
}
