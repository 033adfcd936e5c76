// The collaboration relay inside the account service: authentication by the first frame, revocation, the
// connection cap, rooms and their routing, the frame limits, room expiry and the test controls. Clients are
// plain WebSockets on loopback against the real service process.

import assert from "node:assert/strict";
import path from "node:path";
import { describe, test } from "node:test";
import WebSocket from "ws";

import { startAccountService } from "./support/account.mjs";
import { onTestEnd, tempDir, waitFor } from "./support/app.mjs";

const PASSWORD = "relay password 8";

async function service(t, { testControls = true } = {}) {
  const dir = await tempDir(t, "tesmoro-relay-");
  const svc = await startAccountService({ db: path.join(dir, "a.sqlite"), testControls });
  onTestEnd(t, () => svc.stop());
  svc.wsBase = svc.base.replace(/^http/, "ws");
  svc.stats = () => svc.control("GET", "ws/stats");
  svc.ws = (name, body) => svc.control("POST", `ws/${name}`, body);
  let n = 0;
  svc.account = async (username) => {
    const email = `${username ?? "nameless"}${n++}@example.org`;
    const res = await fetch(`${svc.base}/api/auth/register`, {
      method: "POST",
      headers: { "content-type": "application/json" },
      body: JSON.stringify({ email, password: PASSWORD, ...(username ? { username } : {}) }),
    });
    assert.equal(res.status, 201);
    return { email, username, token: (await res.json()).token };
  };
  return svc;
}

// A socket that records every frame it receives; `next` waits for the first unread one that matches.
function client(t, svc, { url = `${svc.wsBase}/ws` } = {}) {
  const ws = new WebSocket(url);
  const frames = [];
  const waiters = [];
  let read = 0;
  const closed = new Promise((resolve) => ws.once("close", (code, reason) => resolve({ code, reason: String(reason) })));
  ws.on("error", () => {});
  ws.on("message", (data) => {
    frames.push(JSON.parse(String(data)));
    for (const w of [...waiters]) w();
  });
  onTestEnd(t, () => ws.terminate());
  const c = {
    ws,
    frames,
    closed,
    opened: new Promise((resolve, reject) => {
      ws.once("open", resolve);
      ws.once("unexpected-response", (req, res) => reject(Object.assign(new Error("refused"), { status: res.statusCode })));
    }),
    send: (frame) => ws.send(typeof frame === "string" ? frame : JSON.stringify(frame)),
    of: (type) => frames.filter((f) => f.type === type),
    next: (type, match = () => true) =>
      new Promise((resolve, reject) => {
        const timer = setTimeout(() => reject(new Error(`no "${type}" frame; got ${JSON.stringify(frames.slice(read))}`)), 10_000);
        const look = () => {
          const i = frames.findIndex((f, k) => k >= read && f.type === type && match(f));
          if (i < 0) return;
          read = i + 1;
          clearTimeout(timer);
          waiters.splice(waiters.indexOf(look), 1);
          resolve(frames[i]);
        };
        waiters.push(look);
        look();
      }),
  };
  return c;
}

async function signedIn(t, svc, account) {
  const c = client(t, svc);
  await c.opened;
  c.send({ type: "auth", token: account.token });
  c.ready = await c.next("ready");
  const stats = await svc.stats();
  c.id = stats.connections.filter((s) => s.open && s.user === c.ready.username).at(-1).connId;
  return c;
}

// Ana hosts a room and Bo has joined it.
async function room(t, svc) {
  const ana = await signedIn(t, svc, await svc.account("ana"));
  const bo = await signedIn(t, svc, await svc.account("bob"));
  ana.send({ type: "create", kind: "terminal", title: "ana's terminal" });
  const { code } = await ana.next("created");
  bo.send({ type: "join", code });
  await bo.next("joined");
  await ana.next("request-snapshot");
  return { ana, bo, code };
}

describe("the relay's connections", () => {
  test("authenticates by the first frame, refuses tokens in the address, and closes revoked tokens' sockets", async (t) => {
    const svc = await service(t);
    const ana = await svc.account("ana");
    const nameless = await svc.account(null);

    const named = await signedIn(t, svc, ana);
    assert.deepEqual(named.ready, { type: "ready", username: "ana" });
    assert.equal((await signedIn(t, svc, nameless)).ready.username, nameless.email);

    const withQuery = client(t, svc, { url: `${svc.wsBase}/ws?token=${encodeURIComponent(ana.token)}` });
    await assert.rejects(withQuery.opened, (e) => e.status === 400);
    const elsewhere = client(t, svc, { url: `${svc.wsBase}/other` });
    await assert.rejects(elsewhere.opened, (e) => e.status === 404);

    for (const first of [{ type: "auth", token: "not a token" }, { type: "join", code: "ABCDEF" }, "not json"]) {
      const c = client(t, svc);
      await c.opened;
      c.send(first);
      assert.deepEqual(await c.closed, { code: 4001, reason: "token_revoked" }, JSON.stringify(first));
    }

    // Logout closes that token's sockets only; a password change closes every socket of the account.
    const second = await svc.account("bob");
    const boFirst = await signedIn(t, svc, second);
    const boLogin = await (await fetch(`${svc.base}/api/auth/login`, {
      method: "POST", headers: { "content-type": "application/json" },
      body: JSON.stringify({ emailOrUsername: "bob", password: PASSWORD }),
    })).json();
    const boOther = await signedIn(t, svc, { token: boLogin.token });
    await fetch(`${svc.base}/api/auth/logout`, { method: "POST", headers: { authorization: `Bearer ${second.token}` } });
    assert.deepEqual(await boFirst.closed, { code: 4001, reason: "token_revoked" });
    assert.equal(boOther.ws.readyState, WebSocket.OPEN);
    const revokedAgain = client(t, svc);
    await revokedAgain.opened;
    revokedAgain.send({ type: "auth", token: second.token });
    assert.equal((await revokedAgain.closed).code, 4001);

    const anaSecond = await signedIn(t, svc, ana);
    await fetch(`${svc.base}/api/auth/password`, {
      method: "PUT",
      headers: { "content-type": "application/json", authorization: `Bearer ${ana.token}` },
      body: JSON.stringify({ currentPassword: PASSWORD, newPassword: "another password 9", newKdfSalt: "00", newBlob: "" }),
    });
    assert.deepEqual(await named.closed, { code: 4001, reason: "token_revoked" });
    assert.deepEqual(await anaSecond.closed, { code: 4001, reason: "token_revoked" });
    assert.equal(boOther.ws.readyState, WebSocket.OPEN);

    const stats = await svc.stats();
    assert.deepEqual(stats.upgrades.filter((u) => u.hadQuery), [{ path: "/ws", queryKeys: ["token"], hadQuery: true }]);
    const text = JSON.stringify(stats);
    for (const secret of [ana.token, second.token, boLogin.token, PASSWORD]) assert.ok(!text.includes(secret));
  });

  test("closes a connection over the account's cap with 4008", async (t) => {
    const svc = await service(t);
    const ana = await svc.account("ana");
    const open = [];
    for (let i = 0; i < 5; i++) open.push(await signedIn(t, svc, ana));
    const sixth = client(t, svc);
    await sixth.opened;
    sixth.send({ type: "auth", token: ana.token });
    assert.deepEqual(await sixth.closed, { code: 4008, reason: "too_many_connections" });

    await svc.ws("config", { cap: 1 });
    const other = await svc.account("bob");
    await signedIn(t, svc, other);
    const again = client(t, svc);
    await again.opened;
    again.send({ type: "auth", token: other.token });
    assert.equal((await again.closed).code, 4008);
    assert.ok(open.every((c) => c.ws.readyState === WebSocket.OPEN));
  });
});

describe("the relay's rooms", () => {
  test("create, join, snapshots, routing with the sender's id, chat, grants, invites and leaving", async (t) => {
    const svc = await service(t);
    const ana = await signedIn(t, svc, await svc.account("ana"));
    const bo = await signedIn(t, svc, await svc.account("bob"));
    const cy = await signedIn(t, svc, await svc.account("cyd"));

    ana.send({ type: "create", kind: "terminal", title: "ana's terminal" });
    const created = await ana.next("created");
    assert.match(created.code, /^[A-Z0-9]{6}$/);
    assert.deepEqual({ ...created, code: "" }, { type: "created", code: "", kind: "terminal", title: "ana's terminal" });
    const layout = { tree: { type: "leaf", paneId: "p1" }, panes: { p1: { kind: "terminal", title: "ana's terminal" } } };
    ana.send({ type: "layout", payload: layout });
    ana.send({ type: "chat", text: "  before you came  " });
    await ana.next("chat");

    bo.send({ type: "join", code: ` ${created.code.toLowerCase()} ` });
    const joined = await bo.next("joined");
    assert.equal(joined.code, created.code);
    assert.equal(joined.host, "ana");
    assert.deepEqual(joined.layout, layout);
    assert.deepEqual(joined.chat.map((m) => [m.from, m.text]), [["ana", "before you came"]]);
    assert.deepEqual(joined.members, [
      { connId: ana.id, username: "ana", role: "host", canWrite: true },
      { connId: bo.id, username: "bob", role: "guest", canWrite: true },
    ]);
    assert.deepEqual((await ana.next("presence")).members, joined.members);
    assert.deepEqual(await ana.next("request-snapshot"), { type: "request-snapshot", forConnId: bo.id });

    cy.send({ type: "join", code: created.code });
    await cy.next("joined");
    await ana.next("request-snapshot", (f) => f.forConnId === cy.id);

    // forConnId frames reach that guest only; the host's stream frames reach every guest.
    ana.send({ type: "snapshot", forConnId: bo.id, stream: "p1", payload: "screen", cols: 80, rows: 24 });
    ana.send({ type: "data", stream: "p1", payload: "live" });
    assert.equal((await bo.next("snapshot")).payload, "screen");
    assert.equal((await bo.next("data")).payload, "live");
    assert.equal((await cy.next("data")).payload, "live");
    assert.deepEqual(cy.of("snapshot"), []);

    // Guest frames go to the host with the sender's true id; a guest cannot speak as the host.
    bo.send({ type: "input", stream: "p1", payload: "ls\r", from: ana.id });
    assert.deepEqual(await ana.next("input"), { type: "input", stream: "p1", payload: "ls\r", from: bo.id });
    bo.send({ type: "data", stream: "p1", payload: "forged output" });
    bo.send({ type: "snapshot", forConnId: cy.id, stream: "p1", payload: "forged" });
    bo.send({ type: "chat", text: "hi" });
    const echoed = await ana.next("chat", (f) => f.from === "bob");
    assert.equal(typeof echoed.ts, "number");
    assert.deepEqual(await bo.next("chat", (f) => f.from === "bob"), echoed);
    await cy.next("chat", (f) => f.from === "bob");
    assert.ok(!cy.frames.some((f) => f.payload?.startsWith?.("forged")));

    // Grants come from the host only.
    bo.send({ type: "grant", connId: cy.id, canWrite: false });
    ana.send({ type: "grant", connId: bo.id, canWrite: false });
    assert.deepEqual(await bo.next("write-changed"), { type: "write-changed", canWrite: false });
    const presence = await cy.next("presence", (f) => f.members.some((m) => m.connId === bo.id && !m.canWrite));
    assert.ok(presence.members.find((m) => m.connId === cy.id).canWrite);
    assert.deepEqual(cy.of("write-changed"), []);

    // An invitation reaches every connection of that user.
    const dee = await svc.account("dee");
    const dee1 = await signedIn(t, svc, dee);
    const dee2 = await signedIn(t, svc, dee);
    ana.send({ type: "invite", username: " DEE " });
    for (const c of [dee1, dee2])
      assert.deepEqual(await c.next("invite"), { type: "invite", code: created.code, kind: "terminal", title: "ana's terminal", from: "ana" });

    cy.send({ type: "leave" });
    await ana.next("presence", (f) => f.members.length === 2);
    ana.send({ type: "leave" });
    assert.deepEqual(await bo.next("room-closed"), { type: "room-closed" });
    bo.send({ type: "join", code: created.code });
    assert.deepEqual(await bo.next("error"), { type: "error", context: "join", message: "Session not found or ended" });

    const stats = await svc.stats();
    assert.equal(stats.drops.not_permitted, 3);
    assert.ok(!JSON.stringify(stats).includes(created.code));
  });

  test("a host whose socket closes ends the room; a guest's leaves it", async (t) => {
    const svc = await service(t);
    const { ana, bo, code } = await room(t, svc);
    await svc.ws("drop", { connId: bo.id });
    assert.equal((await bo.closed).code, 1006);
    await ana.next("presence", (f) => f.members.length === 1);
    const cy = await signedIn(t, svc, await svc.account("cyd"));
    cy.send({ type: "join", code });
    await cy.next("joined");
    await svc.ws("close", { connId: ana.id, code: 4000, reason: "bye" });
    assert.deepEqual(await ana.closed, { code: 4000, reason: "bye" });
    assert.deepEqual(await cy.next("room-closed"), { type: "room-closed" });
  });

  test("refuses an account's eleventh join attempt within a minute", async (t) => {
    const svc = await service(t);
    const bo = await signedIn(t, svc, await svc.account("bob"));
    for (let i = 0; i < 10; i++) {
      bo.send({ type: "join", code: "NOSUCH" });
      assert.equal((await bo.next("error")).message, "Session not found or ended");
    }
    bo.send({ type: "join", code: "NOSUCH" });
    assert.deepEqual(await bo.next("error"), { type: "error", context: "join", message: "Too many join attempts" });
  });

  test("ends rooms older than the time to live", async (t) => {
    const svc = await service(t);
    const { ana, bo } = await room(t, svc);
    await svc.ws("config", { roomTtlMs: 200 });
    assert.deepEqual(await bo.next("room-closed"), { type: "room-closed", reason: "session_expired" });
    assert.deepEqual(await ana.next("room-closed"), { type: "room-closed", reason: "session_expired" });
  });
});

describe("the relay's frame limits", () => {
  test("drops oversized, excess and malformed frames, counts them, and keeps order", async (t) => {
    const svc = await service(t);
    const { ana, bo } = await room(t, svc);
    const frame = (n, size = 0) => JSON.stringify({ type: "data", stream: "p1", payload: `${n}:`.padEnd(size, "x") });

    ana.send(frame("big", 512_001));
    ana.send(frame("limit", 512_000 - frame("limit").length + `limit:`.length));
    for (const bad of ["not json", JSON.stringify({ type: "data", stream: 5, payload: "x" }), JSON.stringify({ type: "nope" }), "[]"])
      ana.send(bad);
    ana.send(frame("after"));
    assert.equal((await bo.next("data")).payload.slice(0, 6), "limit:");
    assert.equal((await bo.next("data")).payload, "after:");
    await waitFor("the drops counted", async () => {
      const { drops } = await svc.stats();
      return drops.too_large === 1 && drops.invalid === 4;
    });
    const mine = (await svc.stats()).connections.find((c) => c.connId === ana.id);
    assert.equal(mine.in.data.largest, 512_000);
    assert.equal(mine.drops.too_large, 1);

    // A burst over the bucket: the excess is dropped and counted, what passes keeps its order.
    const before = (await svc.stats()).connections.find((c) => c.connId === ana.id).in.data.count;
    for (let i = 0; i < 300; i++) ana.send(frame(i));
    let passed = 0;
    await waitFor("the burst counted", async () => {
      const stats = await svc.stats();
      passed = stats.connections.find((c) => c.connId === ana.id).in.data.count - before;
      return passed + (stats.drops.rate ?? 0) === 300;
    });
    // The frames just before used some of the bucket and it refills while the burst is read: about a bucket's
    // worth passes, never the whole burst.
    assert.ok(passed >= 100 && passed < 300, `passed ${passed}`);
    await waitFor("the passed frames relayed", () => bo.of("data").length === 2 + passed);
    const seen = bo.of("data").slice(2).map((f) => Number(f.payload.split(":")[0]));
    assert.deepEqual(seen, [...seen].sort((a, b) => a - b));
  });

  test("ends a member's connection that stops reading instead of holding its frames without bound", async (t) => {
    const svc = await service(t);
    await svc.ws("config", { maxUnsentBytes: 2 * 1024 * 1024 });
    const { ana, bo } = await room(t, svc);
    bo.ws._socket.pause();
    const payload = "x".repeat(400_000);
    // Paced under the frame rate: only the unread bytes can end the guest's connection.
    for (let i = 0; i < 200 && !(await svc.stats()).drops.unsent_limit; i++) {
      ana.send({ type: "data", stream: "p1", payload });
      if (i % 50 === 49) await new Promise((r) => setTimeout(r, 500));
    }
    await waitFor("the unread guest ended", async () => {
      const stats = await svc.stats();
      return stats.drops.unsent_limit === 1 && !stats.connections.find((c) => c.connId === bo.id).open;
    });
    bo.ws._socket.resume();
    await bo.closed;
    const mine = (await svc.stats()).connections.find((c) => c.connId === ana.id);
    assert.equal(mine.open, true);
    assert.equal(mine.room, "host");
  });

  test("test controls exist only with the flag", async (t) => {
    const svc = await service(t, { testControls: false });
    for (const [method, route] of [["GET", "stats"], ["POST", "inject"], ["POST", "config"], ["POST", "drop"], ["POST", "close"]]) {
      const res = await fetch(`${svc.base}/__test/ws/${route}`, { method, body: method === "POST" ? "{}" : undefined });
      assert.equal(res.status, 404, route);
    }
  });
});
