import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { MAX_FRAME_BYTES, utf8Length } from "../../lib/collab/frameSplit";
import { setCollabSocketFactory, type SocketLike } from "../../services/collab/collabSocket";
import { broadcastSftpForPane } from "../../services/collab/sftpBroadcast";
import { sessionPtyDims, sessionReplayBuffer } from "../../services/terminal/sessionState";
import { COLLAB_INITIAL, useCollabStore } from "../../store/useCollabStore";
import * as collab from "./collabClient";
import { createCollabSftpTransport } from "./collabSftpTransport";

const saved = vi.hoisted(() => [] as [Uint8Array, string][]);
vi.mock("../../services/collab/guestDownload", () => ({ saveGuestDownload: (bytes: Uint8Array, name: string) => saved.push([bytes, name]) }));

class FakeSocket implements SocketLike {
  readyState = 0;
  bufferedAmount = 0;
  sent: any[] = [];
  onopen: SocketLike["onopen"] = null;
  onmessage: SocketLike["onmessage"] = null;
  onerror: SocketLike["onerror"] = null;
  onclose: SocketLike["onclose"] = null;
  constructor(readonly url: string) {}
  send(text: string) {
    this.sent.push(JSON.parse(text));
  }
  close(code = 1000, reason = "") {
    this.drop(code, reason);
  }
  open() {
    this.readyState = 1;
    this.onopen?.({});
  }
  receive(frame: object) {
    this.onmessage?.({ data: JSON.stringify(frame) });
  }
  drop(code = 1006, reason = "") {
    if (this.readyState === 3) return;
    this.readyState = 3;
    this.onclose?.({ code, reason });
  }
  of(type: string) {
    return this.sent.filter((f) => f.type === type);
  }
}

let sockets: FakeSocket[];
let calls: [string, ...unknown[]][];
let listeners: Map<string, (chunk: string) => void>;
let handlers: Record<string, (...args: any[]) => unknown>;
const last = () => sockets.at(-1)!;
const flush = () => vi.advanceTimersByTimeAsync(0);

beforeEach(() => {
  vi.useFakeTimers();
  sockets = [];
  calls = [];
  listeners = new Map();
  handlers = {};
  setCollabSocketFactory((url) => {
    const s = new FakeSocket(url);
    sockets.push(s);
    return s;
  });
  const call = (name: string, fallback: (...args: any[]) => unknown = () => Promise.resolve({ ok: true })) => (...args: any[]) => {
    calls.push([name, ...args]);
    return (handlers[name] ?? fallback)(...args);
  };
  const api = {
    account: {
      wsUrl: call("account.wsUrl", () => Promise.resolve("ws://127.0.0.1:9/ws?token=a%2Bb%2F%3D")),
      status: call("account.status", () => Promise.resolve({ loggedIn: true, username: "ana", email: "ana@example.org" })),
      logout: call("account.logout"),
    },
    ssh: {
      listenData: (sessionId: string, cb: (chunk: string) => void) => {
        listeners.set(sessionId, cb);
        return () => listeners.delete(sessionId);
      },
      sendInput: call("ssh.sendInput", () => undefined),
    },
    sftp: Object.fromEntries(
      ["list", "mkdir", "createFile", "move", "delete", "readFile", "writeFile", "readFileBase64", "writeFileBase64"].map((n) => [n, call(`sftp.${n}`)]),
    ),
  };
  (globalThis as { window?: unknown }).window = { api, localStorage: { getItem: () => "0", setItem: () => {} } };
  useCollabStore.setState(COLLAB_INITIAL);
});

afterEach(() => {
  collab.disposeCollab();
  setCollabSocketFactory(null);
  vi.useRealTimers();
  sessionReplayBuffer.clear();
  sessionPtyDims.clear();
});

async function connected(username = "ana") {
  handlers["account.status"] = () => Promise.resolve({ loggedIn: true, username, email: `${username}@example.org` });
  const done = collab.connect();
  await flush();
  last().open();
  last().receive({ type: "ready", username });
  expect(await done).toBe(true);
  return last();
}

const members = (...list: [string, string, "host" | "guest", boolean][]) =>
  list.map(([connId, username, role, canWrite]) => ({ connId, username, role, canWrite }));

// Ana hosts a terminal pane on session "s1"; Bo (writing) and Cy (view only) have joined.
async function hosting() {
  const ws = await connected("ana");
  await collab.share({
    kind: "terminal", title: "ana's terminal", layout: { tree: { type: "leaf", paneId: "p1" }, panes: {} },
    panes: [{ paneId: "p1", sessionId: "s1", kind: "terminal", title: "ana's terminal" }],
  });
  ws.receive({ type: "created", code: "ABC123", kind: "terminal", title: "ana's terminal" });
  ws.receive({ type: "presence", members: members(["h", "ana", "host", true], ["bo", "bo", "guest", true], ["cy", "cy", "guest", false]) });
  await flush();
  return ws;
}

// Ana hosts an SFTP pane on session "sftp1"; Bo (writing) has joined.
async function hostingSftp() {
  const ws = await connected("ana");
  await collab.share({
    kind: "sftp", title: "files", layout: { tree: { type: "leaf", paneId: "f1" }, panes: {} },
    panes: [{ paneId: "f1", sessionId: "sftp1", kind: "sftp", title: "files" }],
  });
  ws.receive({ type: "created", code: "ABC123", kind: "sftp", title: "files" });
  ws.receive({ type: "presence", members: members(["h", "ana", "host", true], ["bo", "bo", "guest", true]) });
  return ws;
}

async function guest(kind: "terminal" | "sftp" = "terminal") {
  const ws = await connected("bo");
  await collab.join(" abc123 ");
  ws.receive({
    type: "joined", code: "ABC123", kind, title: "t", host: "ana", chat: [],
    members: members(["h", "ana", "host", true], ["me", "bo", "guest", true]),
    layout: { tree: { type: "leaf", paneId: "p1" }, panes: { p1: { kind, title: "t" } } },
  });
  await flush();
  return ws;
}

describe("the connection", () => {
  it("opens one socket without the address's query and sends the token only in the first frame", async () => {
    const first = collab.connect();
    const second = collab.connect();
    await flush();
    expect(sockets).toHaveLength(1);
    expect(last().url).toBe("ws://127.0.0.1:9/ws");
    expect(useCollabStore.getState().connStatus).toBe("connecting");
    last().open();
    await flush();
    expect(last().sent).toEqual([{ type: "auth", token: "a+b/=" }]);
    expect(useCollabStore.getState().connStatus).toBe("connected");
    last().receive({ type: "ready", username: "ana" });
    expect([await first, await second]).toEqual([true, true]);
    expect(collab.getMyUsername()).toBe("ana");
  });

  it("retries a dropped guest after 500, 1,000, 2,000, 4,000, 8,000 and 8,000 ms, and not after leaving", async () => {
    await guest();
    last().drop();
    const delays: number[] = [];
    for (let i = 0; i < 6; i++) {
      const before = sockets.length;
      let waited = 0;
      while (sockets.length === before && waited < 20_000) {
        await vi.advanceTimersByTimeAsync(100);
        waited += 100;
      }
      delays.push(waited);
      last().drop(); // the relay cannot be reached
    }
    expect(delays).toEqual([500, 1000, 2000, 4000, 8000, 8000]);

    // The next attempt reaches the relay: the guest joins again, then leaves; a later drop is not retried.
    await vi.advanceTimersByTimeAsync(8000);
    last().open();
    last().receive({ type: "ready", username: "bo" });
    await flush();
    expect(last().of("join")).toEqual([{ type: "join", code: "ABC123" }]);
    collab.leave();
    last().drop();
    const count = sockets.length;
    await vi.advanceTimersByTimeAsync(60_000);
    expect(sockets).toHaveLength(count);
  });

  it.each([
    [4001, "", "Session expired. Sign in again via Settings → Account to collaborate.", true],
    [1000, "token_revoked", "Session expired. Sign in again via Settings → Account to collaborate.", true],
    [4008, "", "Too many open connections for this account. Close another device and try again.", false],
    [1006, "", "Connection lost. Share again to restart the session.", false],
  ])("a host's socket closed with %i %j ends the share: %s", async (code, reason, error, signsOut) => {
    const ws = await hosting();
    ws.drop(code, reason);
    const s = useCollabStore.getState();
    expect([s.session, s.error, s.connStatus]).toEqual([null, error, "disconnected"]);
    expect(calls.some(([n]) => n === "account.logout")).toBe(signsOut);
    listeners.get("s1")?.("after");
    expect(listeners.size).toBe(0);
  });

  it("shows the relay's join error and the room's end", async () => {
    const ws = await connected("bo");
    await collab.join("nosuch");
    ws.receive({ type: "error", context: "join", message: "Too many join attempts" });
    expect(useCollabStore.getState()).toMatchObject({ error: "Too many join attempts", lastGuestCode: null, session: null });
    await guest();
    last().receive({ type: "room-closed", reason: "session_expired" });
    expect(useCollabStore.getState().error).toBe("The session expired (open too long). Start a new one.");
  });
});

describe("the host", { timeout: 30_000 }, () => {
  it("applies input only from a current guest member allowed to write", async () => {
    const ws = await hosting();
    const inputs = () => calls.filter(([n]) => n === "ssh.sendInput").map((c) => c[2]);
    for (const [from, payload] of [["bo", "ok"], ["cy", "view-only"], ["stranger", "non-member"], ["h", "forged host"], [undefined, "no sender"]])
      ws.receive({ type: "input", stream: "p1", payload, ...(from ? { from } : {}) });
    ws.receive({ type: "input", stream: "other", payload: "unshared", from: "bo" });
    expect(inputs()).toEqual(["ok"]);
    collab.grant("bo", false);
    ws.receive({ type: "input", stream: "p1", payload: "after view only", from: "bo" });
    expect(inputs()).toEqual(["ok"]);
    ws.receive({ type: "sftp-rpc", op: "list", args: { remotePath: "/" }, reqId: "r1", stream: "p1", from: "cy" });
    await flush();
    expect(ws.of("sftp-rpc-result")).toEqual([{ type: "sftp-rpc-result", forConnId: "cy", reqId: "r1", error: "Not permitted" }]);
  });

  it("re-sends its layout when a member arrives, not when only a permission changes", async () => {
    const ws = await hosting();
    const layouts = () => ws.of("layout").length;
    const before = layouts();
    ws.receive({ type: "presence", members: members(["h", "ana", "host", true], ["bo", "bo", "guest", false], ["cy", "cy", "guest", false]) });
    await flush();
    expect(layouts()).toBe(before);
    ws.receive({ type: "presence", members: members(["h", "ana", "host", true], ["bo", "bo", "guest", false], ["cy", "cy", "guest", false], ["dee", "dee", "guest", true]) });
    await flush();
    expect(layouts()).toBe(before + 1);
  });

  it("answers a snapshot request in frames within the bound, the size on the first", async () => {
    sessionReplayBuffer.set("s1", "\x1b[31mred\x1b[0m😀".repeat(20_000));
    sessionPtyDims.set("s1", { cols: 100, rows: 30 });
    const ws = await hosting();
    ws.receive({ type: "request-snapshot", forConnId: "bo" });
    await vi.advanceTimersByTimeAsync(1000);
    const parts = ws.of("snapshot");
    expect(parts.length).toBeGreaterThan(1);
    expect(parts.map((p) => p.payload).join("")).toBe(sessionReplayBuffer.get("s1"));
    expect([parts[0].cols, parts[0].rows, parts[1].cols]).toEqual([100, 30, undefined]);
    for (const p of parts) expect(utf8Length(JSON.stringify(p))).toBeLessThanOrEqual(MAX_FRAME_BYTES);
  });

  it("sends a download of 1,000,000 characters as 4 chunks and done, and writes an upload only when complete", async () => {
    const ws = await hostingSftp();
    handlers["sftp.readFileBase64"] = () => Promise.resolve({ base64: "A".repeat(1_000_000) });
    ws.receive({ type: "sftp-rpc", op: "download", args: { remotePath: "/f" }, reqId: "d", stream: "f1", from: "bo" });
    await vi.advanceTimersByTimeAsync(1000);
    const answers = ws.of("sftp-rpc-result");
    expect(answers.map((a) => [a.seq, a.total, a.done])).toEqual([[0, 4, undefined], [1, 4, undefined], [2, 4, undefined], [3, 4, undefined], [undefined, undefined, true]]);
    expect(answers.slice(0, 4).map((a) => a.chunk).join("")).toBe("A".repeat(1_000_000));
    expect(answers[4].result).toEqual({ size: 750_000 });

    const upload = (reqId: string, seq: number, total: number) =>
      ws.receive({ type: "sftp-rpc", op: "upload", reqId, stream: "f1", from: "bo", args: { remotePath: "/up", chunk: "QUJD", seq, total } });
    upload("gap", 0, 3);
    upload("gap", 2, 3); // the last number, with chunk 1 missing
    upload("mixed", 0, 2);
    upload("mixed", 1, 3);
    upload("huge", 0, 1_000_000);
    upload("ok", 1, 2);
    upload("ok", 0, 2);
    await vi.advanceTimersByTimeAsync(1000);
    expect(calls.filter(([n]) => n === "sftp.writeFileBase64")).toEqual([["sftp.writeFileBase64", "sftp1", "/up", "QUJDQUJD"]]);
    const results = ws.of("sftp-rpc-result").slice(5).map((a) => [a.reqId, a.error ?? a.result]);
    expect(results).toEqual([
      ["mixed", "Upload refused: the chunk count or path changed"],
      ["huge", "Upload refused: the chunk count must be 1 to 114"],
      ["ok", { ok: true }],
    ]);
    await vi.advanceTimersByTimeAsync(130_000);
    expect(ws.of("sftp-rpc-result").at(-1)).toEqual({ type: "sftp-rpc-result", forConnId: "bo", reqId: "gap", error: "Upload incomplete" });
  });
});

describe("large answers", { timeout: 30_000 }, () => {
  const files = Array.from({ length: 20_000 }, (_, i) => ({ name: `entry-\x1b-${i}-é😀`, type: "-", size: i }));

  it("a host sends a listing too large for one frame as pieces of its JSON, each within the bound", async () => {
    const ws = await hostingSftp();
    handlers["sftp.list"] = () => Promise.resolve({ files });
    ws.receive({ type: "sftp-rpc", op: "list", args: { remotePath: "/big" }, reqId: "l", stream: "f1", from: "bo" });
    await vi.advanceTimersByTimeAsync(2000);
    const answers = ws.of("sftp-rpc-result");
    expect(answers.length).toBeGreaterThan(2);
    expect(answers.at(-1)).toEqual({ type: "sftp-rpc-result", forConnId: "bo", reqId: "l", done: true });
    for (const a of answers) expect(utf8Length(JSON.stringify(a))).toBeLessThanOrEqual(MAX_FRAME_BYTES);
    expect(JSON.parse(answers.slice(0, -1).map((a) => a.chunk).join(""))).toEqual({ files });
  });

  it("a guest joins the pieces back into the answer", async () => {
    const ws = await guest("sftp");
    const listed = collab.sftpRpc("p1", "list", { remotePath: "/big" });
    await flush();
    const reqId = ws.of("sftp-rpc")[0].reqId;
    const some = files.slice(0, 3000);
    const json = JSON.stringify({ files: some });
    const third = Math.ceil(json.length / 3);
    for (let seq = 0; seq < 3; seq++) ws.receive({ type: "sftp-rpc-result", reqId, chunk: json.slice(seq * third, (seq + 1) * third), seq, total: 3 });
    ws.receive({ type: "sftp-rpc-result", reqId, done: true });
    expect(await listed).toEqual({ files: some });
  });
});

describe("the host's follow-focus share", () => {
  it("retargets to another pane: the layout first, then its replay or its last listing; same key does nothing", async () => {
    const ws = await hosting();
    sessionReplayBuffer.set("s2", "screen of s2");
    broadcastSftpForPane("f1", { path: "/srv", files: [{ name: "a", type: "-", size: 1 }] }); // not shared yet: cached only
    await flush();
    expect(ws.of("sftp")).toEqual([]);
    const sent = () => ws.sent.filter((f) => f.type === "layout" || f.type === "data" || f.type === "sftp").map((f) => f.type);
    const before = sent().length;
    const terminal2 = { paneId: "p2", sessionId: "s2", kind: "terminal" as const, title: "two" };
    collab.retargetShare(terminal2);
    collab.retargetShare(terminal2);
    await flush();
    expect(sent().slice(before)).toEqual(["layout", "data"]);
    expect(ws.of("data").at(-1)).toEqual({ type: "data", stream: "p2", payload: "screen of s2" });
    expect(collab.getCollabSharedPaneId()).toBe("p2");
    listeners.get("s2")!("live");
    await flush();
    expect(ws.of("data").at(-1)).toEqual({ type: "data", stream: "p2", payload: "live" });
    expect(listeners.has("s1")).toBe(false);

    collab.retargetShare({ paneId: "f1", sessionId: "sftp1", kind: "sftp", title: "files" });
    await flush();
    expect(ws.of("sftp").at(-1)).toEqual({ type: "sftp", stream: "f1", payload: { path: "/srv", files: [{ name: "a", type: "-", size: 1 }] } });
    broadcastSftpForPane("f1", { path: "/srv/b", files: [] });
    await flush();
    expect(ws.of("sftp").at(-1).payload.path).toBe("/srv/b");
  });

  it("hands a writing guest's kind switch to the shell's handler, and nobody else's", async () => {
    const ws = await hosting();
    const asked: string[] = [];
    collab.setCollabSwitchKindHandler((kind) => asked.push(kind));
    ws.receive({ type: "switch-kind", kind: "sftp", from: "cy" }); // view only
    ws.receive({ type: "switch-kind", kind: "sftp", from: "bo" });
    ws.receive({ type: "switch-kind", kind: "anything", from: "bo" });
    expect(asked).toEqual(["sftp", "terminal"]);
    collab.setCollabSwitchKindHandler(null);
  });
});

describe("the guest", { timeout: 30_000 }, () => {
  it("keeps at most 262,144 characters of a stream and replays them to a mirror mounted later", async () => {
    const ws = await guest();
    for (let i = 0; i < 30; i++) ws.receive({ type: "data", stream: "p1", payload: `${i}`.padEnd(10_000, ".") });
    expect(collab.guestStreamLength("p1")).toBeLessThanOrEqual(262_144);
    const seen: string[] = [];
    collab.subscribeTerminal("p1", (t) => seen.push(t));
    expect(seen[0].length).toBeLessThanOrEqual(262_144);
    expect(seen[0].endsWith(`29`.padEnd(10_000, "."))).toBe(true);
  });

  it("replaces its chat echo with the relay's message", async () => {
    const ws = await guest();
    collab.sendChat("  hello  ");
    expect(useCollabStore.getState().chat).toEqual([{ from: "bo", text: "hello", ts: expect.any(Number), pending: true }]);
    ws.receive({ type: "chat", from: "bo", text: "hello", ts: 42 });
    expect(useCollabStore.getState().chat).toEqual([{ from: "bo", text: "hello", ts: 42 }]);
  });

  it("drops its pending kind switch after 8,000 ms without a new layout", async () => {
    const ws = await guest();
    collab.requestKindSwitch("sftp");
    await flush();
    expect(ws.of("switch-kind")).toEqual([{ type: "switch-kind", kind: "sftp" }]);
    expect(useCollabStore.getState().pendingKindSwitch).toBe("sftp");
    await vi.advanceTimersByTimeAsync(7_999);
    expect(useCollabStore.getState().pendingKindSwitch).toBe("sftp");
    await vi.advanceTimersByTimeAsync(1);
    expect(useCollabStore.getState().pendingKindSwitch).toBeNull();
  });

  it("times out an operation after 30 s and a download after 120 s without a chunk", async () => {
    const ws = await guest("sftp");
    const list = collab.sftpRpc("p1", "list", { remotePath: "/" });
    const download = collab.sftpDownload("p1", "/big");
    await flush();
    await vi.advanceTimersByTimeAsync(29_999);
    const [, reqId] = ws.of("sftp-rpc").map((f) => f.reqId);
    ws.receive({ type: "sftp-rpc-result", reqId, chunk: "QUJD", seq: 0, total: 2 });
    await vi.advanceTimersByTimeAsync(1);
    expect(await list).toEqual({ error: "Operation timed out" });
    await vi.advanceTimersByTimeAsync(119_998); // 120 s after the last chunk, less a millisecond
    ws.receive({ type: "sftp-rpc-result", reqId, chunk: "RUZH", seq: 1, total: 2 });
    ws.receive({ type: "sftp-rpc-result", reqId, done: true, result: { size: 6 } });
    expect(await download).toEqual({ base64: "QUJDRUZH" });
    const truncated = collab.sftpDownload("p1", "/cut");
    await flush();
    const cutId = ws.of("sftp-rpc").at(-1).reqId;
    ws.receive({ type: "sftp-rpc-result", reqId: cutId, chunk: "QUJD", seq: 0, total: 2 });
    ws.receive({ type: "sftp-rpc-result", reqId: cutId, done: true, result: { size: 6 } });
    expect(await truncated).toEqual({ error: "Download incomplete" });
    const lost = collab.sftpDownload("p1", "/other");
    await vi.advanceTimersByTimeAsync(120_000);
    expect(await lost).toEqual({ error: "Download timed out" });
  });

  it("pauses an upload of 120 chunks once, for 1,050 ms before chunk 100", async () => {
    const ws = await guest("sftp");
    const progress: [number, number][] = [];
    const start = Date.now();
    const done = collab.sftpUpload("p1", "/up", "A".repeat(307_200 * 119 + 5), (n) => progress.push([n, Date.now() - start]));
    await vi.advanceTimersByTimeAsync(5_000);
    expect(progress).toHaveLength(120);
    const gaps = progress.slice(1).map(([n, t], i) => [n, t - progress[i][1]]).filter(([, gap]) => gap > 0);
    expect(gaps).toEqual([[101, 1050]]);
    const chunks = ws.of("sftp-rpc").filter((f) => f.op === "upload");
    expect(chunks.map((c) => c.args.seq)).toEqual([...Array(120).keys()]);
    expect(new Set(chunks.map((c) => c.args.total))).toEqual(new Set([120]));
    ws.receive({ type: "sftp-rpc-result", reqId: chunks[0].reqId, result: { ok: true } });
    expect(await done).toEqual({ ok: true });
  });

  it("relays the file panel's operations and reports a download's progress chunk by chunk", async () => {
    const ws = await guest("sftp");
    const transport = createCollabSftpTransport("p1");
    const progress: [number, number, boolean][] = [];
    transport.onProgress((p) => progress.push([p.transferred, p.total, !!p.done]));
    const listed = transport.list("/etc");
    await flush();
    const listReq = ws.of("sftp-rpc")[0];
    expect([listReq.op, listReq.args, listReq.stream]).toEqual(["list", { remotePath: "/etc" }, "p1"]);
    ws.receive({ type: "sftp-rpc-result", reqId: listReq.reqId, result: { files: [{ name: "hosts", type: "-", size: 3 }] } });
    expect(await listed).toEqual({ files: [{ name: "hosts", type: "-", size: 3 }] });

    const downloaded = transport.download("/etc/hosts", "hosts", "dl-1");
    await flush();
    const reqId = ws.of("sftp-rpc")[1].reqId;
    ws.receive({ type: "sftp-rpc-result", reqId, chunk: "QU", seq: 0, total: 2 });
    ws.receive({ type: "sftp-rpc-result", reqId, chunk: "JD", seq: 1, total: 2 });
    ws.receive({ type: "sftp-rpc-result", reqId, done: true, result: { size: 3 } });
    expect(await downloaded).toEqual({ ok: true });
    expect(progress).toEqual([[0, 1, false], [1, 2, false], [2, 2, false], [1, 1, true]]);
    expect(saved.map(([bytes, name]) => [Array.from(bytes), name])).toEqual([[[65, 66, 67], "hosts"]]);
    expect(await transport.download("/x", "../evil", "dl-2")).toHaveProperty("error");
  });
});
