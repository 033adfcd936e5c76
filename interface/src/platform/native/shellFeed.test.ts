import { describe, expect, it } from "vitest";
import { createShellFeed } from "./shellFeed";

// Calls that stay open until the test settles them, one by one.
function pendingCalls() {
  const calls: { cmd: string; payload: any; settle: (ok: boolean) => void }[] = [];
  const call = ((cmd: string, payload: any) =>
    new Promise((resolve, reject) => calls.push({ cmd, payload, settle: (ok) => (ok ? resolve(null) : reject("gone")) }))) as any;
  const settleNext = async (index: number, ok = true) => {
    calls[index].settle(ok);
    await new Promise((r) => setTimeout(r, 0));
  };
  return { calls, call, settleNext };
}

describe("shell feed", () => {
  it("sends keystrokes and size changes at once, in the order they were made", () => {
    const { calls, call } = pendingCalls();
    const feed = createShellFeed(call);
    feed.input("a", "e");
    feed.input("a", "c");
    feed.resize("a", { sessionId: "a", cols: 90, rows: 30 });
    feed.input("b", "x");
    feed.input("a", "h");
    expect(calls.map((c) => [c.cmd, c.payload.args.sessionId, c.payload.args.data ?? c.payload.args.cols])).toEqual([
      ["ssh_input", "a", "e"],
      ["ssh_input", "a", "c"],
      ["ssh_resize", "a", 90],
      ["ssh_input", "b", "x"],
      ["ssh_input", "a", "h"],
    ]);
  });

  it("lets a 20-key burst typed while a call is in flight reach the backend with no answer awaited", async () => {
    const { calls, call, settleNext } = pendingCalls();
    const feed = createShellFeed(call);
    feed.input("a", "x");
    const burst = "abcdefghijklmnopqrst";
    for (const key of burst) feed.input("a", key);
    // Round trips waited before the whole burst was sent: none (the one-call-at-a-time feed waited one).
    expect(calls.slice(1).map((c) => c.payload.args.data).join("")).toBe(burst);
    await settleNext(0, false);
    feed.input("a", "!");
    expect(calls.at(-1)!.payload.args.data).toBe("!");
  });

  it("holds again for a retried start, and keeps a size change held between keystrokes in its place", async () => {
    const { calls, call } = pendingCalls();
    const feed = createShellFeed(call);
    let fail!: () => void;
    feed.startingShell("a", new Promise((_, reject) => (fail = () => reject("no shell"))));
    feed.input("a", "l");
    feed.resize("a", { sessionId: "a", cols: 80, rows: 24 });
    feed.input("a", "s");
    let start!: () => void;
    feed.startingShell("a", new Promise((resolve) => (start = () => resolve(null))));
    feed.input("a", "\r");
    expect(calls).toHaveLength(0);
    fail();
    await new Promise((r) => setTimeout(r, 0));
    expect(calls.map((c) => c.payload.args.data ?? c.cmd)).toEqual(["l", "ssh_resize", "s"]);
    start();
    await new Promise((r) => setTimeout(r, 0));
    expect(calls.at(-1)!.payload.args.data).toBe("\r");
  });

  it("holds what is typed while the shell starts until the start has answered, failed or not", async () => {
    for (const ok of [true, false]) {
      const { calls, call, settleNext } = pendingCalls();
      const feed = createShellFeed(call);
      let answer!: (ok: boolean) => void;
      feed.startingShell("a", new Promise((resolve, reject) => (answer = (ok) => (ok ? resolve(null) : reject("no shell")))));
      feed.input("a", "ec");
      feed.input("a", "ho");
      feed.input("b", "x");
      expect(calls.map((c) => c.payload.args.sessionId)).toEqual(["b"]);
      answer(ok);
      await new Promise((r) => setTimeout(r, 0));
      expect(calls[1].payload).toEqual({ args: { sessionId: "a", data: "echo" } });
      await settleNext(1);
      feed.input("a", "!");
      expect(calls[2].payload.args.data).toBe("!");
    }
  });
});
