import { describe, expect, it } from "vitest";

import type { CollabLayout, CollabMember } from "../../types/collab";
import { reconnectDelayMs } from "./backoff";
import { withEcho, withReceived } from "./chat";
import { utf8Length, MAX_FRAME_BYTES } from "./frameSplit";
import { parseFrame } from "./frames";
import { sharedKindFromLayout } from "./layout";
import { fitListing } from "./listing";
import { guestMayWrite } from "./permissions";
import { isAutomaticTerminalReply } from "./terminalReplies";

describe("collaboration rules", () => {
  it("waits 500, 1,000, 2,000, 4,000 and then 8,000 ms between rejoins", () => {
    expect([0, 1, 2, 3, 4, 5, 20].map(reconnectDelayMs)).toEqual([500, 1000, 2000, 4000, 8000, 8000, 8000]);
  });

  it.each([
    ["\x1b[?1;2c", true],
    ["\x1b[?62;22c", true],
    ["\x1b[12;40R", true],
    ["\x1b]11;rgb:0a0a/0a0a/0a0a\x1b\\", true],
    ["\x1b]10;rgb:e8e8/e8e8/e8e8\x07", true],
    ["\x1b[A", false],
    ["c", false],
    ["ls\r", false],
    ["\x1b[?1;2cls", false],
    ["\x1b[12R", false],
  ])("terminal reply filter: %j is automatic: %s", (text, automatic) => {
    expect(isAutomaticTerminalReply(text)).toBe(automatic);
  });

  it("tells the shared kind from a layout", () => {
    const leaf = (kind?: "sftp" | "browser"): CollabLayout => ({ tree: { type: "leaf", paneId: "p" }, panes: kind ? { p: { kind, title: "t" } } : {} });
    const split: CollabLayout = { tree: { type: "vertical", top: { type: "leaf", paneId: "a" }, bottom: { type: "leaf", paneId: "b" } }, panes: {} };
    expect(sharedKindFromLayout(null, "terminal")).toBe("terminal");
    expect(sharedKindFromLayout(leaf("sftp"), "terminal")).toBe("sftp");
    expect(sharedKindFromLayout(leaf(), "terminal")).toBe("terminal");
    expect(sharedKindFromLayout(split, "terminal")).toBe("workspace");
  });

  it("replaces one's own pending chat echo with the relay's message once", () => {
    let chat = withEcho([], "bo", "hi", 1, { from: "ana", text: "q" });
    chat = withEcho(chat, "bo", "hi", 2);
    chat = withReceived(chat, { from: "bo", text: "hi", ts: 100 }, "bo");
    expect(chat).toEqual([{ from: "bo", text: "hi", ts: 100, replyTo: { from: "ana", text: "q" } }, { from: "bo", text: "hi", ts: 2, pending: true }]);
    chat = withReceived(chat, { from: "ana", text: "hi", ts: 101 }, "bo");
    expect(chat).toHaveLength(3);
  });

  it("lets only current guest members with write permission act, the host's own grant first", () => {
    const members: CollabMember[] = [
      { connId: "h", username: "ana", role: "host", canWrite: true },
      { connId: "w", username: "bo", role: "guest", canWrite: true },
      { connId: "v", username: "cy", role: "guest", canWrite: false },
    ];
    const none = new Map<string, boolean>();
    expect(["w", "v", "h", "stranger", undefined].map((from) => guestMayWrite(members, none, from))).toEqual([true, false, false, false, false]);
    expect(guestMayWrite(members, new Map([["w", false]]), "w")).toBe(false);
  });

  it.each([
    ["not JSON", "{"],
    ["an unknown type", JSON.stringify({ type: "teleport" })],
    ["a member of the wrong type", JSON.stringify({ type: "data", stream: "s", payload: 5 })],
    ["members that are not members", JSON.stringify({ type: "presence", members: [{ connId: 1 }] })],
    ["an array", "[]"],
  ])("ignores a frame with %s", (_name, text) => {
    expect(parseFrame(text)).toBeNull();
  });

  it("fits a large listing into one frame and counts what it leaves out", () => {
    const files = Array.from({ length: 20_000 }, (_, i) => ({ name: `file-with-a-long-name-${i}.txt`, type: "-", size: i }));
    const fit = fitListing("s", { path: "/big", files });
    expect(fit.files.length + fit.omitted!).toBe(20_000);
    expect(fit.omitted).toBeGreaterThan(0);
    expect(utf8Length(JSON.stringify({ type: "sftp", stream: "s", payload: fit }))).toBeLessThanOrEqual(MAX_FRAME_BYTES);
    expect(fitListing("s", { path: "/", files: files.slice(0, 3) })).toEqual({ path: "/", files: files.slice(0, 3) });
  });
});
