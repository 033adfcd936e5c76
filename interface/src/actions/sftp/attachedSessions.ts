// Sessions whose SFTP runs on a terminal's SSH connection (a terminal pane switched to SFTP). Closing such a
// pane detaches the SFTP channel and, when no terminal pane holds the session any more, ends the SSH login
// too: nothing else would.

import { endsFiles, PANE_KINDS } from "../../lib/workspace/paneKinds";
import { gateway } from "../../platform/gateway";
import { useAppStore } from "../../store/useAppStore";
import { activeShellSessionIds } from "../../services/terminal/sessionState";
import { forgetLocalTransport } from "../../services/sftp/localTransport";

const attached = new Set<string>();

export function markSftpAttached(sessionId: string): void {
  attached.add(sessionId);
}

export function isSftpAttached(sessionId: string): boolean {
  return attached.has(sessionId);
}

// Ends the file side of a session a closing file pane held (`paneId` is that pane, still in the store or
// not). Another file pane on the same session keeps it.
export async function endFileSession(paneId: string, sessionId: string): Promise<void> {
  const panes = useAppStore.getState().panes;
  const others = Object.entries(panes).filter(([id, p]) => id !== paneId && p.sessionId === sessionId);
  if (others.some(([, p]) => endsFiles(p.kind))) return;
  forgetLocalTransport(sessionId);
  const api = gateway();
  if (!attached.has(sessionId)) {
    await api.sftp.disconnect(sessionId);
    return;
  }
  attached.delete(sessionId);
  await api.sftp.detachFromSsh(sessionId);
  if (others.some(([, p]) => PANE_KINDS[p.kind].ends === "ssh")) return;
  activeShellSessionIds.delete(sessionId);
  api.ssh.removeListeners(sessionId);
  await api.ssh.disconnect(sessionId);
}
