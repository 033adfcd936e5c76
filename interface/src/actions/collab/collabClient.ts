// The collaboration protocol: the connection to the relay, sharing and joining, and every frame both ways.
// A host forwards its shared terminals' output, answers snapshot requests, runs the SFTP operations writing
// guests ask for and applies their keystrokes; a guest mirrors what arrives and sends its own input. State
// panels draw lives in useCollabStore; what only the transport needs lives here.

import { isAdoptableBrowserUrl, splitRelayAddress } from "../../lib/collab/address";
import { reconnectDelayMs } from "../../lib/collab/backoff";
import { MAX_FRAME_BYTES, splitPayload, utf8Length } from "../../lib/collab/frameSplit";
import { type IncomingFrame, parseFrame } from "../../lib/collab/frames";
import { retargetKey, singlePaneLayout } from "../../lib/collab/layout";
import { fitListing } from "../../lib/collab/listing";
import { guestMayWrite } from "../../lib/collab/permissions";
import { STREAM_KEEP } from "../../lib/collab/sendQueue";
import { RPC_CHUNK, UploadAssembler, base64DecodedBytes } from "../../lib/collab/uploadAssembler";
import { gateway } from "../../platform/gateway";
import { CollabSocket } from "../../services/collab/collabSocket";
import { playChatSound, playInviteSound } from "../../services/collab/collabSound";
import { setSftpBroadcastSink } from "../../services/collab/sftpBroadcast";
import { sessionPtyDims, sessionReplayBuffer } from "../../services/terminal/sessionState";
import { useCollabStore } from "../../store/useCollabStore";
import type { Unsubscribe } from "../../types/api";
import type { CollabLayout, CollabListing, CollabPaneKind, ShareDescriptor, SharePane } from "../../types/collab";

export const GUEST_BUFFER_CAP = STREAM_KEEP;
export const UPLOAD_BURST = 100; // chunks between pauses, under the relay's frame rate
export const UPLOAD_PAUSE_MS = 1_050;
export const RPC_TIMEOUT_MS = 30_000;
export const DOWNLOAD_IDLE_MS = 120_000;
export const KIND_SWITCH_WAIT_MS = 8_000;
const UPLOAD_SWEEP_MS = 10_000;

type SftpResult = Record<string, unknown>;
type Pending = {
  kind: "rpc" | "download" | "upload";
  resolve: (value: SftpResult) => void;
  chunks: string[];
  total: number; // chunk count the answer's pieces announced
  timer: ReturnType<typeof setTimeout> | null;
  onProgress?: (done: number, total: number) => void;
};

const store = () => useCollabStore.getState();

// ---- transport state ----
let socket: CollabSocket | null = null;
let connecting: Promise<boolean> | null = null;
let myName = "you";
let pendingLayout: CollabLayout | null = null;
let followFocus = false;
let lastRetargetKey: string | null = null;
let guestRejoinCode: string | null = null;
let leftMark = false;
let reconnectAttempt = 0;
let reconnectTimer: ReturnType<typeof setTimeout> | null = null;
let kindSwitchTimer: ReturnType<typeof setTimeout> | null = null;
let switchKindHandler: ((kind: "terminal" | "sftp") => void) | null = null;
const sharedPanes = new Map<string, { sessionId: string; kind: CollabPaneKind }>();
const taps = new Map<string, Unsubscribe>();
// Every SFTP pane's last listing, shared or not: a share that starts later sends it at once. One per pane.
const listingCache = new Map<string, CollabListing>();
const mirrors = new Map<string, Set<(text: string) => void>>();
const mirrorResets = new Set<() => void>();
const streamBuffers = new Map<string, { parts: string[]; length: number }>();
const pending = new Map<string, Pending>();
const hostGrants = new Map<string, boolean>();
const uploads = new UploadAssembler();
const uploadOwners = new Map<string, string>();
let uploadSweep: ReturnType<typeof setInterval> | null = null;
let requestCounter = 0;

const isHosting = () => store().session?.role === "host";
const send = (frame: object) => socket?.send(frame);

export function getMyUsername(): string {
  return myName;
}

export function getCollabSharedPaneId(): string | null {
  return followFocus && sharedPanes.size === 1 ? [...sharedPanes.keys()][0] : null;
}

export function setCollabSwitchKindHandler(handler: ((kind: "terminal" | "sftp") => void) | null): void {
  switchKindHandler = handler;
}

// ---- connection ----

export function connect(): Promise<boolean> {
  if (connecting) return connecting;
  if (socket?.isOpen) return Promise.resolve(true);
  connecting = openSocket().finally(() => {
    connecting = null;
  });
  return connecting;
}

async function openSocket(): Promise<boolean> {
  const api = gateway();
  const address = await api.account.wsUrl().catch(() => null);
  if (!address) {
    store().patch({ error: "Sign in to collaborate" });
    return false;
  }
  const status = await api.account.status().catch(() => null);
  myName = status?.username || status?.email || "you";
  store().patch({ connStatus: "connecting", error: null });
  let url: string;
  let token: string;
  try {
    ({ url, token } = splitRelayAddress(address));
  } catch {
    store().patch({ connStatus: "disconnected", error: "Could not reach the collaboration server" });
    return false;
  }
  return new Promise<boolean>((resolve) => {
    let settled = false;
    const settle = (ok: boolean) => {
      if (settled) return;
      settled = true;
      resolve(ok);
    };
    const s: CollabSocket = new CollabSocket(url, {
      open: () => {
        s.sendNow({ type: "auth", token });
        store().patch({ connStatus: "connected" });
      },
      message: (text) => {
        const frame = parseFrame(text);
        if (!frame) return;
        if (frame.type === "ready") {
          if (frame.username) myName = frame.username;
          settle(true);
          return;
        }
        handleFrame(frame);
      },
      error: () => {
        if (!settled) store().patch({ error: "Could not reach the collaboration server" });
        settle(false);
      },
      close: (code, reason) => {
        settle(false);
        onClosed(s, code, reason);
      },
    });
    socket = s;
  });
}

function onClosed(closed: CollabSocket, code: number, reason: string): void {
  if (socket !== closed) return;
  socket = null;
  store().patch({ connStatus: "disconnected" });
  if (leftMark) {
    leftMark = false;
    return;
  }
  if (code === 4001 || reason === "token_revoked") {
    guestRejoinCode = null;
    stopAllHostForwarding();
    void gateway().account.logout().catch(() => {});
    store().endSession("Session expired. Sign in again via Settings → Account to collaborate.", true);
    return;
  }
  if (code === 4008 || reason === "too_many_connections") {
    guestRejoinCode = null;
    stopAllHostForwarding();
    store().endSession("Too many open connections for this account. Close another device and try again.", true);
    return;
  }
  if (guestRejoinCode) {
    clearKindSwitch();
    const code = guestRejoinCode;
    if (reconnectTimer) clearTimeout(reconnectTimer);
    reconnectTimer = setTimeout(() => {
      reconnectTimer = null;
      reconnectAttempt += 1;
      if (!socket && guestRejoinCode === code) void join(code);
    }, reconnectDelayMs(reconnectAttempt));
    return;
  }
  if (isHosting()) {
    stopAllHostForwarding();
    store().endSession("Connection lost. Share again to restart the session.", false);
  }
}

// ---- host ----

function tap(paneId: string, sessionId: string): void {
  taps.get(paneId)?.();
  taps.set(paneId, gateway().ssh.listenData(sessionId, (chunk) => {
    if (typeof chunk === "string") socket?.sendStream(paneId, chunk);
  }));
}

function bindSinglePane(pane: SharePane): CollabLayout {
  for (const [id, off] of taps) if (id !== pane.paneId) off();
  for (const id of [...taps.keys()]) if (id !== pane.paneId) taps.delete(id);
  socket?.dropStreams((stream) => stream === pane.paneId);
  sharedPanes.clear();
  sharedPanes.set(pane.paneId, { sessionId: pane.sessionId, kind: pane.kind });
  if (pane.kind === "terminal" && pane.sessionId) tap(pane.paneId, pane.sessionId);
  else {
    taps.get(pane.paneId)?.();
    taps.delete(pane.paneId);
  }
  return singlePaneLayout(pane);
}

export async function share(descriptor: ShareDescriptor): Promise<void> {
  if (!(await connect())) return;
  stopAllHostForwarding();
  leftMark = false;
  if (descriptor.kind !== "workspace" && descriptor.panes.length === 1) {
    followFocus = true;
    lastRetargetKey = retargetKey(descriptor.panes[0]);
    pendingLayout = bindSinglePane(descriptor.panes[0]);
  } else {
    for (const pane of descriptor.panes) {
      sharedPanes.set(pane.paneId, { sessionId: pane.sessionId, kind: pane.kind });
      if (pane.kind === "terminal" && pane.sessionId) tap(pane.paneId, pane.sessionId);
    }
    pendingLayout = descriptor.layout;
  }
  send({ type: "create", kind: descriptor.kind, title: descriptor.title });
}

export function retargetShare(pane: SharePane): void {
  if (!followFocus) return;
  const key = retargetKey(pane);
  if (key === lastRetargetKey) return;
  lastRetargetKey = key;
  const layout = bindSinglePane(pane);
  pendingLayout = layout;
  store().patch({ layout });
  send({ type: "layout", payload: layout });
  queueMicrotask(() => {
    if (pane.kind === "terminal") {
      const replay = sessionReplayBuffer.get(pane.sessionId);
      if (replay) socket?.sendStream(pane.paneId, replay);
    } else if (pane.kind === "sftp") {
      const listing = listingCache.get(pane.paneId);
      if (listing) send({ type: "sftp", stream: pane.paneId, payload: fitListing(pane.paneId, listing) });
    }
  });
}

function sendSnapshots(forConnId: string): void {
  for (const [stream, pane] of sharedPanes) {
    if (pane.kind === "terminal") {
      const dims = sessionPtyDims.get(pane.sessionId);
      const first = { type: "snapshot", forConnId, stream, payload: "", ...(dims ? { cols: dims.cols, rows: dims.rows } : {}) };
      const parts = splitPayload(sessionReplayBuffer.get(pane.sessionId) ?? "", JSON.stringify(first));
      parts.forEach((payload, i) => send(i === 0 ? { ...first, payload } : { type: "snapshot", forConnId, stream, payload }));
    } else if (pane.kind === "browser") {
      const url = store().browserUrlByStream[stream];
      if (url) send({ type: "browser-url", forConnId, stream, url });
    } else {
      const listing = listingCache.get(stream);
      if (listing) send({ type: "sftp", stream, payload: fitListing(stream, listing) });
    }
  }
}

function applyInput(f: IncomingFrame): void {
  const pane = sharedPanes.get(f.stream);
  if (!isHosting() || !pane || pane.kind !== "terminal") return;
  if (!guestMayWrite(store().members, hostGrants, f.from)) return;
  gateway().ssh.sendInput(pane.sessionId, f.payload);
}

// An answer too large for one frame travels as pieces of its JSON, like a download.
function sendResult(forConnId: string, reqId: string, result: unknown): void {
  const whole = { type: "sftp-rpc-result", forConnId, reqId, result };
  if (utf8Length(JSON.stringify(whole)) <= MAX_FRAME_BYTES) return void send(whole);
  const envelope = JSON.stringify({ type: "sftp-rpc-result", forConnId, reqId, payload: "", seq: 999_999, total: 999_999 });
  const parts = splitPayload(JSON.stringify(result), envelope);
  parts.forEach((chunk, seq) => send({ type: "sftp-rpc-result", forConnId, reqId, chunk, seq, total: parts.length }));
  send({ type: "sftp-rpc-result", forConnId, reqId, done: true });
}

const text = (v: unknown): v is string => typeof v === "string";

async function runSftpRpc(f: IncomingFrame): Promise<void> {
  if (!isHosting()) return;
  const from: string = typeof f.from === "string" ? f.from : "";
  const answer = (extra: object) => send({ type: "sftp-rpc-result", forConnId: from, reqId: f.reqId, ...extra });
  if (!guestMayWrite(store().members, hostGrants, f.from)) return answer({ error: "Not permitted" });
  const pane = sharedPanes.get(f.stream);
  if (!pane || pane.kind !== "sftp") return answer({ error: "SFTP pane is not shared" });
  const sftp = gateway().sftp;
  const id = pane.sessionId;
  const a = (f.args ?? {}) as Record<string, unknown>;
  const path = a.remotePath;
  const needPath = () => {
    if (!text(path)) throw new Error("Invalid arguments");
    return path;
  };
  try {
    switch (f.op) {
      case "list": return sendResult(from, f.reqId, await sftp.list(id, needPath()));
      case "mkdir": return sendResult(from, f.reqId, await sftp.mkdir(id, needPath()));
      case "createFile": return sendResult(from, f.reqId, await sftp.createFile(id, needPath()));
      case "readFile": return sendResult(from, f.reqId, await sftp.readFile(id, needPath()));
      case "move":
        if (!text(a.sourcePath) || !text(a.destinationPath)) throw new Error("Invalid arguments");
        return sendResult(from, f.reqId, await sftp.move(id, a.sourcePath, a.destinationPath));
      case "delete":
        return sendResult(from, f.reqId, await sftp.delete(id, needPath(), a.isDir === true));
      case "writeFile":
        if (!text(a.content)) throw new Error("Invalid arguments");
        return sendResult(from, f.reqId, await sftp.writeFile(id, needPath(), a.content));
      case "download": {
        const reply = (await sftp.readFileBase64(id, needPath())) as { base64?: unknown; error?: unknown } | null;
        if (!reply || !text(reply.base64)) return answer({ done: true, error: text(reply?.error) ? reply.error : "read failed" });
        const total = Math.max(1, Math.ceil(reply.base64.length / RPC_CHUNK));
        for (let seq = 0; seq < total; seq++)
          answer({ chunk: reply.base64.slice(seq * RPC_CHUNK, (seq + 1) * RPC_CHUNK), seq, total });
        return answer({ done: true, result: { size: base64DecodedBytes(reply.base64) } });
      }
      case "upload": return acceptUploadChunk(from, f.reqId, id, a);
      default: return answer({ error: `Unsupported SFTP op: ${f.op}` });
    }
  } catch (e) {
    answer({ error: e instanceof Error ? e.message : String(e) });
  }
}

async function acceptUploadChunk(from: string, reqId: string, sessionId: string, args: Record<string, unknown>): Promise<void> {
  const step = uploads.accept(reqId, { remotePath: args.remotePath, chunk: args.chunk, seq: args.seq, total: args.total }, Date.now());
  const answer = (extra: object) => send({ type: "sftp-rpc-result", forConnId: from, reqId, ...extra });
  if (step.kind === "pending") {
    uploadOwners.set(reqId, from);
    uploadSweep ??= setInterval(sweepUploads, UPLOAD_SWEEP_MS);
    return;
  }
  uploadOwners.delete(reqId);
  if (step.kind === "refused") return answer({ error: step.error });
  if (step.kind === "complete") answer({ result: await gateway().sftp.writeFileBase64(sessionId, step.remotePath, step.base64) });
}

function sweepUploads(): void {
  for (const reqId of uploads.expire(Date.now())) {
    const from = uploadOwners.get(reqId);
    uploadOwners.delete(reqId);
    if (from) send({ type: "sftp-rpc-result", forConnId: from, reqId, error: "Upload incomplete" });
  }
  if (uploads.size === 0 && uploadSweep) {
    clearInterval(uploadSweep);
    uploadSweep = null;
  }
}

export function broadcastSftpForPane(paneId: string, listing: CollabListing): void {
  listingCache.set(paneId, listing);
  if (isHosting() && sharedPanes.get(paneId)?.kind === "sftp") send({ type: "sftp", stream: paneId, payload: fitListing(paneId, listing) });
}

setSftpBroadcastSink(broadcastSftpForPane);

export function broadcastBrowserUrlForPane(paneId: string, url: string): void {
  if (!isHosting() || sharedPanes.get(paneId)?.kind !== "browser") return;
  store().setStreamValue("browserUrlByStream", paneId, url);
  send({ type: "browser-url", url, stream: paneId });
}

// ---- guest ----

function appendStream(stream: string, chunk: string): void {
  const buffer = streamBuffers.get(stream) ?? { parts: [], length: 0 };
  buffer.parts.push(chunk);
  buffer.length += chunk.length;
  if (buffer.length > GUEST_BUFFER_CAP) {
    const joined = buffer.parts.join("");
    let start = joined.length - GUEST_BUFFER_CAP;
    const c = joined.charCodeAt(start);
    if (c >= 0xdc00 && c <= 0xdfff) start += 1;
    const kept = joined.slice(start);
    buffer.parts = [kept];
    buffer.length = kept.length;
  }
  streamBuffers.set(stream, buffer);
  for (const cb of mirrors.get(stream) ?? []) {
    try {
      cb(chunk);
    } catch {
      // one failing mirror does not stop the others
    }
  }
}

/** Characters a guest holds for a stream (at most GUEST_BUFFER_CAP). */
export function guestStreamLength(stream: string): number {
  return streamBuffers.get(stream)?.length ?? 0;
}

/** `onReset` runs when a (re)join starts the streams over: the mirror clears its screen. */
export function subscribeTerminal(stream: string, cb: (text: string) => void, onReset?: () => void): Unsubscribe {
  let set = mirrors.get(stream);
  if (!set) mirrors.set(stream, (set = new Set()));
  set.add(cb);
  if (onReset) mirrorResets.add(onReset);
  const buffered = streamBuffers.get(stream);
  if (buffered?.length) cb(buffered.parts.join(""));
  return () => {
    set!.delete(cb);
    if (onReset) mirrorResets.delete(onReset);
    if (set!.size === 0) mirrors.delete(stream);
  };
}

// The host answers a join with a fresh snapshot of every stream: what a mirror showed before is dropped.
function resetMirrors(): void {
  streamBuffers.clear();
  for (const reset of [...mirrorResets]) {
    try {
      reset();
    } catch {
      // one failing mirror does not stop the others
    }
  }
}

export async function join(code: string): Promise<void> {
  if (!(await connect())) return;
  streamBuffers.clear();
  const wanted = code.trim().toUpperCase();
  guestRejoinCode = wanted;
  store().patch({ lastGuestCode: wanted });
  store().dismissInvite(wanted);
  reconnectAttempt = 0;
  leftMark = false;
  send({ type: "join", code: wanted });
}

export function leave(): void {
  leftMark = true;
  guestRejoinCode = null;
  send({ type: "leave" });
  stopAllHostForwarding();
  store().endSession(store().error, false);
}

export function sendChat(message: string, replyTo?: { from: string; text: string }): void {
  const trimmed = message.trim();
  if (!trimmed) return;
  send(replyTo ? { type: "chat", text: trimmed, replyTo: { from: replyTo.from, text: replyTo.text } } : { type: "chat", text: trimmed });
  store().addEcho(myName, trimmed, Date.now(), replyTo ? { from: replyTo.from, text: replyTo.text } : undefined);
}

export function invite(username: string): void {
  const name = username.trim();
  if (name) send({ type: "invite", username: name });
}

export function grant(connId: string, canWrite: boolean): void {
  hostGrants.set(connId, canWrite);
  store().patch({ members: store().members.map((m) => (m.connId === connId ? { ...m, canWrite } : m)) });
  send({ type: "grant", connId, canWrite });
}

export function sendInput(stream: string, data: string): void {
  if (store().canWrite) send({ type: "input", payload: data, stream });
}

function clearKindSwitch(): void {
  if (kindSwitchTimer) clearTimeout(kindSwitchTimer);
  kindSwitchTimer = null;
  if (store().pendingKindSwitch !== null) store().patch({ pendingKindSwitch: null });
}

export function requestKindSwitch(kind: "terminal" | "sftp"): void {
  const s = store();
  if (s.session?.role !== "guest" || !s.canWrite) return;
  s.patch({ pendingKindSwitch: kind });
  send({ type: "switch-kind", kind });
  if (kindSwitchTimer) clearTimeout(kindSwitchTimer);
  kindSwitchTimer = setTimeout(() => {
    kindSwitchTimer = null;
    store().patch({ pendingKindSwitch: null });
  }, KIND_SWITCH_WAIT_MS);
}

export function broadcastBrowserUrlAsGuest(stream: string, url: string): void {
  if (store().session?.role !== "guest") return;
  store().setStreamValue("browserUrlByStream", stream, url);
  send({ type: "browser-url", url, stream });
}

export const dismissInvite = (code: string) => store().dismissInvite(code);
export const clearError = () => store().clearError();
export const clearLastGuestCode = () => store().clearLastGuestCode();

// ---- guest SFTP requests ----

function requestId(): string {
  requestCounter += 1;
  return `rpc-${Date.now().toString(36)}-${requestCounter.toString(36)}`;
}

function settle(reqId: string, value: SftpResult): void {
  const p = pending.get(reqId);
  if (!p) return;
  pending.delete(reqId);
  if (p.timer) clearTimeout(p.timer);
  p.resolve(value);
}

function arm(reqId: string, ms: number, error: string): void {
  const p = pending.get(reqId);
  if (!p) return;
  if (p.timer) clearTimeout(p.timer);
  p.timer = setTimeout(() => settle(reqId, { error }), ms);
}

function register(kind: Pending["kind"], onProgress?: Pending["onProgress"]): { reqId: string; done: Promise<SftpResult> } {
  const reqId = requestId();
  const done = new Promise<SftpResult>((resolve) => pending.set(reqId, { kind, resolve, chunks: [], total: 0, timer: null, onProgress }));
  return { reqId, done };
}

export function sftpRpc(stream: string, op: string, args: Record<string, unknown>): Promise<SftpResult> {
  if (!socket?.isOpen) return Promise.resolve({ error: "Not connected to the session" });
  const { reqId, done } = register("rpc");
  arm(reqId, RPC_TIMEOUT_MS, "Operation timed out");
  send({ type: "sftp-rpc", op, args, reqId, stream });
  return done;
}

export function sftpDownload(stream: string, remotePath: string, onProgress?: (done: number, total: number) => void): Promise<SftpResult> {
  if (!socket?.isOpen) return Promise.resolve({ error: "Not connected to the session" });
  const { reqId, done } = register("download", onProgress);
  arm(reqId, DOWNLOAD_IDLE_MS, "Download timed out");
  send({ type: "sftp-rpc", op: "download", args: { remotePath }, reqId, stream });
  return done;
}

const pause = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

export async function sftpUpload(
  stream: string, remotePath: string, base64: string, onProgress?: (done: number, total: number) => void,
): Promise<SftpResult> {
  if (!socket?.isOpen) return { error: "Not connected to the session" };
  const { reqId, done } = register("upload");
  const total = Math.max(1, Math.ceil(base64.length / RPC_CHUNK));
  for (let seq = 0; seq < total; seq++) {
    if (seq > 0 && seq % UPLOAD_BURST === 0) await pause(UPLOAD_PAUSE_MS);
    if (!socket?.isOpen) {
      pending.delete(reqId);
      return { error: "Connection lost during upload" };
    }
    send({ type: "sftp-rpc", op: "upload", reqId, stream, args: { remotePath, chunk: base64.slice(seq * RPC_CHUNK, (seq + 1) * RPC_CHUNK), seq, total } });
    onProgress?.(seq + 1, total);
  }
  return done;
}

function onRpcResult(f: IncomingFrame): void {
  const p = pending.get(f.reqId);
  if (!p) return;
  const isChunk = typeof f.chunk === "string" && f.done !== true;
  if (isChunk) {
    if (!Number.isInteger(f.seq) || !Number.isInteger(f.total) || f.seq < 0 || f.seq >= f.total) return;
    p.chunks[f.seq] = f.chunk;
    p.total = f.total;
    if (p.kind === "download") {
      p.onProgress?.(f.seq + 1, f.total);
      arm(f.reqId, DOWNLOAD_IDLE_MS, "Download timed out");
    } else arm(f.reqId, RPC_TIMEOUT_MS, "Operation timed out");
    return;
  }
  if (typeof f.error === "string") return settle(f.reqId, { error: f.error });
  // Every announced piece, none missing: a lost piece fails the request instead of truncating the file.
  const complete = (() => {
    if (p.chunks.length !== p.total) return false;
    for (let i = 0; i < p.total; i++) if (p.chunks[i] === undefined) return false;
    return true;
  })();
  if (p.kind === "download") {
    if (!complete || p.chunks.length === 0) return settle(f.reqId, { error: "Download incomplete" });
    return settle(f.reqId, { base64: p.chunks.join("") });
  }
  if (p.chunks.length) {
    try {
      if (!complete) throw new Error("incomplete");
      return settle(f.reqId, JSON.parse(p.chunks.join("")));
    } catch {
      return settle(f.reqId, { error: "The answer arrived incomplete" });
    }
  }
  if (p.kind === "upload") return settle(f.reqId, (f.result as SftpResult | undefined) ?? { ok: true });
  settle(f.reqId, (f.result as SftpResult | undefined) ?? {});
}

// ---- frames ----

function stopAllHostForwarding(): void {
  for (const off of taps.values()) off();
  taps.clear();
  sharedPanes.clear();
  socket?.dropStreams(() => false);
  streamBuffers.clear();
  uploads.clear();
  uploadOwners.clear();
  if (uploadSweep) clearInterval(uploadSweep);
  uploadSweep = null;
  for (const reqId of [...pending.keys()]) settle(reqId, { error: "Session ended" });
  hostGrants.clear();
  pendingLayout = null;
  followFocus = false;
  lastRetargetKey = null;
  reconnectAttempt = 0;
  if (kindSwitchTimer) clearTimeout(kindSwitchTimer);
  kindSwitchTimer = null;
}

function ownMember(members: { username: string; canWrite: boolean }[]) {
  return members.find((m) => m.username === myName);
}

export function handleFrame(f: IncomingFrame): void {
  const s = store();
  switch (f.type) {
    case "created":
      s.patch({
        session: { code: f.code, kind: f.kind, title: f.title, role: "host", host: myName },
        members: [], chat: [], canWrite: true, error: null, layout: pendingLayout,
      });
      if (pendingLayout) send({ type: "layout", payload: pendingLayout });
      return;
    case "joined":
      resetMirrors();
      if (kindSwitchTimer) clearTimeout(kindSwitchTimer);
      kindSwitchTimer = null;
      reconnectAttempt = 0;
      s.patch({
        session: { code: f.code, kind: f.kind, title: f.title, role: "guest", host: f.host },
        members: f.members, chat: f.chat, layout: f.layout ?? null, canWrite: ownMember(f.members)?.canWrite ?? true,
        sftpByStream: {}, browserUrlByStream: {}, ptyDimsByStream: {}, pendingKindSwitch: null, error: null,
      });
      return;
    case "layout":
      if (kindSwitchTimer) clearTimeout(kindSwitchTimer);
      kindSwitchTimer = null;
      s.patch({ layout: f.payload, pendingKindSwitch: null });
      return;
    case "presence": {
      const grew = f.members.length > s.members.length;
      const own = ownMember(f.members);
      s.patch({ members: f.members, ...(own && s.session?.role === "guest" ? { canWrite: own.canWrite } : {}) });
      if (grew && s.session?.role === "host" && pendingLayout) send({ type: "layout", payload: pendingLayout });
      return;
    }
    case "data":
      if (s.session?.role === "guest") appendStream(f.stream, f.payload);
      return;
    case "snapshot":
      if (s.session?.role !== "guest") return;
      if (typeof f.cols === "number" && typeof f.rows === "number") s.setStreamValue("ptyDimsByStream", f.stream, { cols: f.cols, rows: f.rows });
      appendStream(f.stream, f.payload);
      return;
    case "sftp":
      if (s.session?.role === "guest") s.setStreamValue("sftpByStream", f.stream, f.payload);
      return;
    case "browser-url":
      if (!isAdoptableBrowserUrl(f.url)) return;
      if (s.session?.role === "host") {
        if (sharedPanes.get(f.stream)?.kind !== "browser" || !guestMayWrite(s.members, hostGrants, f.from)) return;
      } else if (s.session?.role !== "guest") return;
      s.setStreamValue("browserUrlByStream", f.stream, f.url);
      return;
    case "request-snapshot":
      if (isHosting()) sendSnapshots(f.forConnId);
      return;
    case "input":
      applyInput(f);
      return;
    case "sftp-rpc":
      void runSftpRpc(f);
      return;
    case "sftp-rpc-result":
      onRpcResult(f);
      return;
    case "switch-kind":
      if (isHosting() && followFocus && switchKindHandler && guestMayWrite(s.members, hostGrants, f.from))
        switchKindHandler(f.kind === "sftp" ? "sftp" : "terminal");
      return;
    case "write-changed":
      s.patch({ canWrite: f.canWrite });
      return;
    case "chat":
      if (f.from !== myName) playChatSound();
      s.receiveChat({ from: f.from, text: f.text, ts: f.ts, ...(f.replyTo ? { replyTo: f.replyTo } : {}) }, myName);
      return;
    case "invite":
      if (s.addInvite({ code: f.code, kind: f.kind, title: f.title, from: f.from })) playInviteSound();
      return;
    case "error":
      if (f.context === "join") {
        guestRejoinCode = null;
        clearKindSwitch();
        s.endSession(f.message || "Session not found or ended", true);
      } else s.patch({ error: f.message || "Collaboration error" });
      return;
    case "room-closed":
      guestRejoinCode = null;
      stopAllHostForwarding();
      s.endSession(f.reason === "session_expired" ? "The session expired (open too long). Start a new one." : "The session has ended", true);
      return;
  }
}

/** Ends the connection and forgets everything (tests, and the page going away). */
export function disposeCollab(): void {
  leftMark = true;
  guestRejoinCode = null;
  if (reconnectTimer) clearTimeout(reconnectTimer);
  reconnectTimer = null;
  stopAllHostForwarding();
  const s = socket;
  socket = null;
  s?.dispose();
  s?.close();
  connecting = null;
  leftMark = false;
  mirrors.clear();
  myName = "you";
}

