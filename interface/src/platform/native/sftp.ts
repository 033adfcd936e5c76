// The native overlay's SFTP namespace: sessions, file commands, transfers and their progress event.

import type { SftpApi, SftpProgress } from "../../types/api";
import { defined, type Invoke, type Listen } from "./shared";

export function nativeSftp(call: Invoke, listen: Listen): SftpApi {
  const sftpArgs = (cmd: string, args: Record<string, unknown>) => call<never>(cmd, { args: defined(args) });

  return {
  connect: (opts) => call("sftp_connect", { args: opts }),
  disconnect: (sessionId) => call("sftp_disconnect", { sessionId }),
  attachToSsh: (sessionId) => call("sftp_attach", { sessionId }),
  detachFromSsh: (sessionId) => call("sftp_detach", { sessionId }),
  list: (sessionId, remotePath) => sftpArgs("sftp_list", { sessionId, remotePath }),
  upload: (sessionId, localPath, remotePath, transferId) =>
    sftpArgs("sftp_upload", { sessionId, localPath, remotePath, transferId }),
  download: (sessionId, remotePath, localPath, transferId) =>
    sftpArgs("sftp_download", { sessionId, remotePath, localPath, transferId }),
  onProgress: (cb) => listen<SftpProgress>("sftp:progress", cb),
  readFile: (sessionId, remotePath) => sftpArgs("sftp_read_file", { sessionId, remotePath }),
  readFileBase64: (sessionId, remotePath) => sftpArgs("sftp_read_file_base64", { sessionId, remotePath }),
  writeFileBase64: (sessionId, remotePath, base64) =>
    sftpArgs("sftp_write_file_base64", { sessionId, remotePath, base64 }),
  mkdir: (sessionId, remotePath) => sftpArgs("sftp_mkdir", { sessionId, remotePath }),
  createFile: (sessionId, remotePath) => sftpArgs("sftp_create_file", { sessionId, remotePath }),
  move: (sessionId, sourcePath, destinationPath) =>
    sftpArgs("sftp_move", { sessionId, sourcePath, destinationPath }),
  writeFile: (sessionId, remotePath, content) => sftpArgs("sftp_write_file", { sessionId, remotePath, content }),
  delete: (sessionId, remotePath, isDir) => sftpArgs("sftp_delete", { sessionId, remotePath, isDir }),
  onClosed: (cb) => listen("sftp:closed", cb),
};
}
