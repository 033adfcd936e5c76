// Connecting a pane to a host and ending a pane's session. Every outcome is written only while the pane
// still holds the attempt's session id; a connect that finishes after its pane was closed or moved on is
// disconnected, so the login does not stay open with nobody using it.

import { endsFiles, PANE_KINDS } from "../../lib/workspace/paneKinds";
import { randomId } from "../../lib/randomId";
import { gateway } from "../../platform/gateway";
import { useAppStore } from "../../store/useAppStore";
import { endFileSession } from "../sftp/attachedSessions";
import type { Credentials, Host } from "../../types/host";
import type { PaneRuntime } from "../../types/workspace";

export const MISSING_USERNAME = "Set username and password for this host (edit host in sidebar).";
export const SSH_CONNECTION_FAILED = "SSH connection failed.";
export const CREDENTIALS_UNREADABLE = "Could not read the saved credentials of this host.";

export type PaneSetter = (paneId: string, partial: Partial<PaneRuntime>) => void;

const isFileKind = endsFiles;

function attemptIsCurrent(paneId: string, sessionId: string): boolean {
  const s = useAppStore.getState();
  return s.panes[paneId]?.sessionId === sessionId && s.tabOrder.includes(paneId);
}

// The failure text of a rejected connect: an error object's message, else the fixed text (the backend's
// rejections are plain texts).
function rejectionText(error: unknown): string {
  return error instanceof Error && error.message ? error.message : SSH_CONNECTION_FAILED;
}

function trimmed(text: string | null | undefined): string {
  return typeof text === "string" ? text.trim() : "";
}

export function connectRequest(host: Host, sessionId: string, creds: Credentials, keepaliveSeconds: number) {
  const request: Record<string, unknown> = {
    sessionId,
    host: host.hostname,
    port: host.port || 22,
    username: host.username,
    authType: host.authType || "password",
  };
  if (creds.password !== undefined) request.password = creds.password;
  if (host.privateKeyPath !== undefined) request.privateKeyPath = host.privateKeyPath;
  if (creds.passphrase !== undefined) request.passphrase = creds.passphrase;
  return { request, keepaliveInterval: keepaliveSeconds, agentForwarding: host.agentForwarding ?? false };
}

async function endOrphanedSession(kind: PaneRuntime["kind"], sessionId: string): Promise<void> {
  try {
    if (isFileKind(kind)) await gateway().sftp.disconnect(sessionId);
    else {
      gateway().ssh.removeListeners(sessionId);
      await gateway().ssh.disconnect(sessionId);
    }
  } catch {
    // the session is gone either way
  }
}

export async function connectPaneToHost(paneId: string, host: Host, setPane: PaneSetter): Promise<void> {
  const state = useAppStore.getState();
  const pane = state.panes[paneId];
  if (!pane || pane.status === "connecting" || pane.sessionId) return;
  if (!PANE_KINDS[pane.kind].connects) return;
  if (host.authType !== "local" && !trimmed(host.username)) {
    setPane(paneId, { status: "error", errorMsg: MISSING_USERNAME });
    return;
  }
  const sessionId = randomId();
  const workspacePath = trimmed(pane.workspacePath) || trimmed(host.defaultPath) || null;
  setPane(paneId, { sessionId, status: "connecting", errorMsg: undefined, workspacePath });

  let creds: Credentials;
  try {
    creds = (await gateway().creds.get(host.id)) ?? {};
  } catch {
    if (attemptIsCurrent(paneId, sessionId)) setPane(paneId, { sessionId: null, status: "error", errorMsg: CREDENTIALS_UNREADABLE });
    return;
  }
  if (!attemptIsCurrent(paneId, sessionId)) return;

  const kind = useAppStore.getState().panes[paneId].kind;
  const { request, keepaliveInterval, agentForwarding } = connectRequest(
    host,
    sessionId,
    creds,
    useAppStore.getState().terminalPrefs.sshKeepaliveInterval,
  );
  let reply: { error?: unknown } | null;
  try {
    reply = (isFileKind(kind)
      ? await gateway().sftp.connect(request as { sessionId: string })
      : await gateway().ssh.connect({ ...(request as { sessionId: string }), keepaliveInterval, agentForwarding })) as {
      error?: unknown;
    } | null;
  } catch (error) {
    reply = { error: rejectionText(error) };
  }
  const failed = reply !== null && typeof reply === "object" && "error" in reply;
  if (!attemptIsCurrent(paneId, sessionId)) {
    if (!failed) await endOrphanedSession(kind, sessionId);
    return;
  }
  if (failed) setPane(paneId, { sessionId: null, status: "error", errorMsg: String(reply!.error) });
  else setPane(paneId, { status: "connected" });
}

export async function disconnectPaneSession(paneId: string, pane: PaneRuntime, setPane: PaneSetter): Promise<void> {
  const sessionId = pane.sessionId;
  if (!sessionId) return;
  try {
    if (isFileKind(pane.kind)) {
      await endFileSession(paneId, sessionId);
    } else {
      gateway().ssh.removeListeners(sessionId);
      await gateway().ssh.disconnect(sessionId);
    }
  } catch {
    // the pane is set idle whatever the backend answered
  }
  setPane(paneId, { sessionId: null, status: "idle", errorMsg: undefined });
}
