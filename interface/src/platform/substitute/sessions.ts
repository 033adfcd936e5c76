// The substitute's SSH and SFTP namespaces: sessions that always connect, shells that print one notice and
// file commands with fixed answers. There is no real SSH in a plain page.

import type { SftpApi, SshApi, Unsubscribe } from "../../types/api";
import { MOCK_SHELL_NOTICE, noop } from "./environment";

const ok = async () => ({ ok: true as const });
const noSsh = async () => ({ stdout: "", stderr: "Browser mock: no real SSH", code: 1 });

export function substituteSsh(): SshApi {
  const dataSubs = new Map<string, Set<(chunk: string) => void>>();
  const closedSubs = new Set<(sessionId: string) => void>();
  const shellClosedSubs = new Map<string, () => void>();

  const subscribeData = (sessionId: string, cb: (chunk: string) => void): Unsubscribe => {
    let set = dataSubs.get(sessionId);
    if (!set) dataSubs.set(sessionId, (set = new Set()));
    set.add(cb);
    return () => {
      const current = dataSubs.get(sessionId);
      if (!current) return;
      current.delete(cb);
      if (current.size === 0) dataSubs.delete(sessionId);
    };
  };

  const dropSession = (sessionId: string) => {
    dataSubs.delete(sessionId);
    shellClosedSubs.delete(sessionId);
  };

  return {
  connect: ok,
  async disconnect(sessionId) {
    dropSession(sessionId);
    for (const cb of [...closedSubs]) cb(sessionId);
  },
  exec: noSsh,
  execTool: noSsh,
  async shell(opts) {
    queueMicrotask(() => {
      for (const cb of [...(dataSubs.get(opts.sessionId) ?? [])]) cb(MOCK_SHELL_NOTICE);
    });
    return { ok: true };
  },
  onData: subscribeData,
  listenData: subscribeData,
  sendInput() {},
  resize() {},
  onClosed(cb) {
    closedSubs.add(cb);
    return () => {
      closedSubs.delete(cb);
    };
  },
  onShellClosed(sessionId, cb) {
    shellClosedSubs.set(sessionId, cb);
    return () => {
      if (shellClosedSubs.get(sessionId) === cb) shellClosedSubs.delete(sessionId);
    };
  },
  removeListeners: dropSession,
  async getCwd() {
    return null;
  },
  async disposeShell() {
    return true;
  },
};
}

export function substituteSftp(): SftpApi {
  return {
  connect: ok,
  async disconnect() {},
  attachToSsh: ok,
  detachFromSsh: ok,
  async list() {
    return { files: [{ name: "browser-mock.txt", type: "-", size: 0 }] };
  },
  upload: ok,
  download: ok,
  onProgress: () => noop,
  async readFile() {
    return { content: "// Browser mock file\n" };
  },
  async readFileBase64() {
    return { base64: "", size: 0 };
  },
  writeFileBase64: ok,
  mkdir: ok,
  createFile: ok,
  move: ok,
  writeFile: ok,
  delete: ok,
  onClosed: () => noop,
};
}
