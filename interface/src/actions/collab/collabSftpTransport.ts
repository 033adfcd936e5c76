// The file panel's transport for a collaboration guest: every operation relayed to the host that shares the
// stream. Progress is the transport's own: reported by the relay calls as chunks come and go.

import { base64ToBytes } from "../../lib/base64";
import { isSafeLocalName, refusedNameText, uploadRemotePath } from "../../lib/sftp/paths";
import { saveGuestDownload } from "../../services/collab/guestDownload";
import type { CommandOutcome, SftpProgress, Unsubscribe } from "../../types/api";
import type { DroppedFile, SftpListItem, SftpListReply, SftpTransport } from "../../types/sftp";
import { sftpDownload, sftpRpc, sftpUpload } from "./collabClient";

function outcome(reply: Record<string, unknown>): CommandOutcome {
  return typeof reply.error === "string" ? { error: reply.error } : ({ ok: true } as CommandOutcome);
}

function listReply(reply: Record<string, unknown>): SftpListReply {
  if (typeof reply.error === "string") return { error: reply.error };
  if (Array.isArray(reply.files)) return { files: reply.files as SftpListItem[] };
  return { error: "The listing reply could not be read" };
}

const failure = (e: unknown) => (e instanceof Error ? e.message : String(e));

// The file's base64, encoded by the engine itself: a script loop over tens of megabytes took seconds before
// the first chunk could leave.
function fileToBase64(file: Blob): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => {
      const url = String(reader.result);
      resolve(url.slice(url.indexOf(",") + 1));
    };
    reader.onerror = () => reject(reader.error ?? new Error("The file could not be read"));
    reader.readAsDataURL(file);
  });
}

export function createCollabSftpTransport(stream: string): SftpTransport {
  const listeners = new Set<(p: SftpProgress) => void>();
  const report = (transferId: string, name: string, transferred: number, total: number, done?: true) => {
    const progress: SftpProgress = { sessionId: stream, transferId, name, transferred, total, ...(done ? { done } : {}) };
    for (const cb of [...listeners]) cb(progress);
  };
  return {
    id: stream,
    local: false,
    list: async (remotePath) => listReply(await sftpRpc(stream, "list", { remotePath })),
    mkdir: async (remotePath) => outcome(await sftpRpc(stream, "mkdir", { remotePath })),
    createFile: async (remotePath) => outcome(await sftpRpc(stream, "createFile", { remotePath })),
    move: async (sourcePath, destinationPath) => outcome(await sftpRpc(stream, "move", { sourcePath, destinationPath })),
    delete: async (remotePath, isDir) => outcome(await sftpRpc(stream, "delete", { remotePath, isDir })),
    async download(remotePath, name, transferId): Promise<CommandOutcome> {
      if (!isSafeLocalName(name)) return { error: refusedNameText(name) };
      report(transferId, name, 0, 1);
      try {
        const reply = await sftpDownload(stream, remotePath, (n, total) => report(transferId, name, n, total));
        if (typeof reply.error === "string") return { error: reply.error };
        const bytes = typeof reply.base64 === "string" ? base64ToBytes(reply.base64) : null;
        if (!bytes) return { error: "The download arrived damaged" };
        saveGuestDownload(bytes, name);
        return { ok: true } as CommandOutcome;
      } finally {
        report(transferId, name, 1, 1, true);
      }
    },
    async uploadFiles(files: DroppedFile[], targetDir, prefix): Promise<CommandOutcome> {
      for (const [i, file] of files.entries()) {
        const transferId = `${prefix}-${Date.now()}-${i}`;
        report(transferId, file.name, 0, 1);
        try {
          let base64: string;
          try {
            if (!file.file) throw new Error("Local drop did not expose valid files.");
            base64 = await fileToBase64(file.file);
          } catch (e) {
            return { error: failure(e) };
          }
          const reply = await sftpUpload(stream, uploadRemotePath(targetDir, file.name), base64, (n, total) => report(transferId, file.name, n, total));
          if (typeof reply.error === "string") return { error: reply.error };
        } finally {
          report(transferId, file.name, 1, 1, true);
        }
      }
      return { ok: true } as CommandOutcome;
    },
    onProgress(cb): Unsubscribe {
      listeners.add(cb);
      return () => listeners.delete(cb);
    },
  };
}
