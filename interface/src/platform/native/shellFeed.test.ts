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
  it("sends one call per session at a time, in order, joining keystrokes typed meanwhile", async () => {
    const { calls, call, settleNext } = pendingCalls();
    const feed = createShellFeed(call);
    feed.input("a", "e");
    feed.input("a", "c");
    feed.input("a", "h");
    feed.resize("a", { sessionId: "a", cols: 90, rows: 30 });
    feed.input("a", "o");
    feed.input("b", "x");
    expect(calls.map((c) => [c.cmd, c.payload.args.sessionId, c.payload.args.data])).toEqual([
      ["ssh_input", "a", "e"],
      ["ssh_input", "b", "x"],
    ]);
    await settleNext(0, false);
    expect(calls[2].payload).toEqual({ args: { sessionId: "a", data: "ch" } });
    await settleNext(2);
    expect(calls[3].payload).toEqual({ args: { sessionId: "a", cols: 90, rows: 30 } });
    await settleNext(3);
    expect(calls[4].payload.args.data).toBe("o");
    await settleNext(4);
    feed.input("a", "!");
    expect(calls[5].payload.args.data).toBe("!");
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
