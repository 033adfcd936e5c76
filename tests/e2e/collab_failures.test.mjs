// How a collaboration share between two app instances ends or recovers: a guest's dropped socket rejoins and
// its mirror starts over, a host's dropped socket, the 4008 cap, a room past its time to live, and a password
// changed from another device, each with the text the panel shows.

import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";

import { startSshd } from "../peers/sshd.mjs";
import { DEFAULT_PASSWORD } from "./support/account.mjs";
import { waitFor } from "./support/app.mjs";
import {
  collabInstance, collabNames, connectTerminal, MIRROR, OWN, relayStats, rowsOf, run, sharePane, typeCode, waitRows,
} from "./support/collab.mjs";

describe("collaboration failures", () => {
  let sshd, svc, connOf;
  before(async () => {
    sshd = await startSshd();
    ({ svc, connOf } = await relayStats());
  });
  after(() => sshd?.close());

  async function sharedTerminal(t) {
    const [anaName, boName] = collabNames();
    const ana = await collabInstance(t, sshd, anaName);
    const bo = await collabInstance(t, sshd, boName);
    await connectTerminal(ana);
    await run(ana, "echo ONCE-$((5*5))", "the marker", /^ONCE-25$/);
    await ana.page.locator(`${OWN} .xterm-screen`).click();
    const code = await sharePane(ana, "Share terminal");
    await (await typeCode(bo, code)).press("Enter");
    await waitRows(bo.page, MIRROR, "the mirror", /^ONCE-25$/);
    return { ana, bo, anaName, boName, code };
  }
  const banner = (app, text) => app.page.getByRole("alert").filter({ hasText: text }).waitFor();

  test("a guest's dropped socket rejoins and its mirror starts over; a host's dropped socket ends the share", async (t) => {
    const { ana, bo, anaName, boName } = await sharedTerminal(t);
    const before = (await connOf(boName)).connId;
    await svc.control("POST", "ws/drop", { connId: before });
    await waitFor("Bo back in the room", async () => {
      const c = await connOf(boName);
      return c && c.connId !== before && c.room === "guest";
    });
    await run(ana, "echo RESUMED-$((6*6))", "Ana's line", /^RESUMED-36$/);
    await waitRows(bo.page, MIRROR, "the mirror resumed", /RESUMED-36$/);
    // The rejoin's snapshot replaced the screen: the earlier marker is there once, not twice.
    assert.equal((await rowsOf(bo.page, MIRROR)).filter((r) => r === "ONCE-25").length, 1);

    await svc.control("POST", "ws/drop", { connId: (await connOf(anaName)).connId });
    await banner(ana, "Connection lost. Share again to restart the session.");
    await banner(bo, "The session has ended");
    assert.deepEqual([...ana.pageErrors, ...bo.pageErrors], []);
  });

  test("the 4008 cap, a room past its time to live, and a password changed elsewhere", async (t) => {
    const { ana, bo, anaName } = await sharedTerminal(t);
    await svc.control("POST", "ws/config", { roomTtlMs: 2_000 });
    t.after(() => svc.control("POST", "ws/config", { roomTtlMs: 24 * 60 * 60 * 1000 }));
    await banner(ana, "The session expired (open too long). Start a new one.");
    await banner(bo, "The session expired (open too long). Start a new one.");
    await svc.control("POST", "ws/config", { roomTtlMs: 24 * 60 * 60 * 1000 });

    // The relay closes a connection over the account's cap with 4008.
    await svc.control("POST", "ws/close", { connId: (await connOf(anaName)).connId, code: 4008, reason: "too_many_connections" });
    await banner(ana, "Too many open connections for this account. Close another device and try again.");

    // A password change on another device revokes every token of the account: Ana's window signs out.
    await ana.page.getByRole("button", { name: "Try again" }).click();
    await waitFor("Ana connected again", () => connOf(anaName));
    const login = await fetch(`${svc.base}/api/auth/login`, {
      method: "POST", headers: { "content-type": "application/json" }, body: JSON.stringify({ emailOrUsername: anaName, password: DEFAULT_PASSWORD }),
    });
    const { token } = await login.json();
    const changed = await fetch(`${svc.base}/api/auth/password`, {
      method: "PUT",
      headers: { "content-type": "application/json", authorization: `Bearer ${token}` },
      body: JSON.stringify({ currentPassword: DEFAULT_PASSWORD, newPassword: "another horse 9", newKdfSalt: "c2FsdA==", newBlob: "e30=" }),
    });
    assert.equal(changed.status, 200);
    await banner(ana, "Session expired. Sign in again via Settings → Account to collaborate.");
    await ana.waitForCall("account_logout");
    assert.deepEqual([...ana.pageErrors, ...bo.pageErrors], []);
  });
});
