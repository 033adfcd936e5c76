import { afterEach, describe, expect, it } from "vitest";
import type { ToolRunner } from "../toolLoopSupport";
import {
  cutForModel, resetToolCircuitBreakers, toolTimeLimitMs, withCircuitBreaker, withConcurrencyCap, withToolRetry, withToolTimeout,
  type GuardClock, type GuardedMeta,
} from "./guards";

// A clock that moves only when told; due timers run in order.
function manualClock() {
  let time = 0;
  let timers: { at: number; fn: () => void }[] = [];
  const clock: GuardClock & { advance(ms: number): Promise<void> } = {
    now: () => time,
    setTimer(fn, ms) {
      const timer = { at: time + ms, fn };
      timers.push(timer);
      return () => void (timers = timers.filter((t) => t !== timer));
    },
    async advance(ms) {
      const end = time + ms;
      for (;;) {
        await flush();
        timers.sort((a, b) => a.at - b.at);
        const due = timers[0];
        if (!due || due.at > end) break;
        timers.shift();
        time = due.at;
        due.fn();
      }
      time = end;
      await flush();
    },
  };
  return clock;
}

const flush = async () => {
  for (let i = 0; i < 20; i++) await Promise.resolve();
};

afterEach(() => resetToolCircuitBreakers());

describe("time limit", () => {
  it("answers the expiry text, and holds its clock while the user is asked", async () => {
    const clock = manualClock();
    let release: ((v: string) => void) | null = null;
    let scope: GuardedMeta["scope"];
    const inner: ToolRunner = (_n, _i, meta) => {
      scope = (meta as GuardedMeta).scope;
      return new Promise((resolve) => (release = resolve));
    };
    const guarded = withToolTimeout(inner, { clock, limitFor: () => 15000 });

    let first: string | null = null;
    void guarded("write_file", {}).then((r) => (first = r));
    await clock.advance(10000);
    const answered = scope!.holdForUser();
    await clock.advance(60000); // the user takes a minute
    expect(first).toBeNull();
    answered();
    release!("written");
    await flush();
    expect(first).toBe("written");

    let second: string | null = null;
    void guarded("Write", {}).then((r) => (second = r));
    await clock.advance(15000);
    expect(second).toBe('Error: Tool "Write" timed out after 15000ms');
    expect(scope!.expired).toBe(true);
  });

  it("limits by the tool a name names, with room for the command's own limit", () => {
    expect(toolTimeLimitMs("run_command", {}, 120)).toBe(125000);
    expect(toolTimeLimitMs("Bash", { timeout: 5000 }, 120)).toBe(10000);
    expect(toolTimeLimitMs("Bash", { timeout: 0 }, 120)).toBe(125000);
    expect(toolTimeLimitMs("ask_question", {}, 120)).toBe(305000);
    expect(toolTimeLimitMs("Sleep", {}, 120)).toBe(35000);
    expect(toolTimeLimitMs("Agent", {}, 120)).toBe(300000);
    expect(toolTimeLimitMs("Grep", {}, 120)).toBe(25000);
    expect(toolTimeLimitMs("think", {}, 120)).toBe(10000);
  });
});

describe("retry and circuit breaker", () => {
  it("retries transient failures 1.5 s × attempt apart, never a mutative tool, not at all with policy never", async () => {
    const clock = manualClock();
    const calls: number[] = [];
    const inner: ToolRunner = async () => {
      calls.push(clock.now());
      return "Error: socket hang up";
    };
    let out: string | null = null;
    void withToolRetry(inner, { clock, retries: () => 2 })("list_directory", {}).then((r) => (out = r));
    await clock.advance(10000);
    expect(out).toBe("Error: socket hang up");
    expect(calls).toEqual([0, 1500, 4500]);

    // The backend's own words for a connection that went away count as transient too.
    for (const lost of ["Error: Socket error: disconnected", "Error: Connection closed by the server"]) {
      calls.length = 0;
      void withToolRetry(async () => (calls.push(clock.now()), lost), { clock, retries: () => 1 })("read_file", {});
      await clock.advance(2000);
      expect(calls).toHaveLength(2);
    }

    calls.length = 0;
    await withToolRetry(inner, { clock, retries: () => 0 })("list_directory", {});
    expect(calls).toHaveLength(1);
    calls.length = 0;
    await withToolRetry(inner, { clock, retries: () => 2 })("write_file", {});
    expect(calls).toHaveLength(1);
  });

  it("three failures in a row make the fourth call wait until 5 s after the third; a success resets", async () => {
    const clock = manualClock();
    const starts: number[] = [];
    let fail = true;
    const inner: ToolRunner = async () => {
      starts.push(clock.now());
      return fail ? "Error: File not found or unreadable: /x" : "ok";
    };
    const guarded = withCircuitBreaker(inner, { clock });
    for (const at of [0, 100, 200]) {
      await clock.advance(at - clock.now());
      await guarded("read_file", {});
    }
    fail = false;
    let fourth: string | null = null;
    void guarded("read_file", {}).then((r) => (fourth = r));
    await clock.advance(4999);
    expect(fourth).toBeNull();
    await clock.advance(1);
    expect(fourth).toBe("ok");
    expect(starts.at(-1)).toBe(5200);
    await guarded("read_file", {});
    expect(starts.at(-1)).toBe(5200);
  });
});

describe("concurrency cap", () => {
  it("runs six calls at once, the seventh when one ends; concurrency-safe tools pass by", async () => {
    const releases: (() => void)[] = [];
    let running = 0;
    const inner: ToolRunner = () =>
      new Promise((resolve) => {
        running++;
        releases.push(() => {
          running--;
          resolve("done");
        });
      });
    const guarded = withConcurrencyCap(inner);
    const calls = Array.from({ length: 7 }, () => guarded("run_command", { command: "sleep 2" }));
    await flush();
    expect(running).toBe(6);
    void guarded("read_file", { file_path: "/a" });
    await flush();
    expect(running).toBe(7);
    releases.shift()!();
    await flush();
    expect(running).toBe(7);
    releases.forEach((r) => r());
    await flush();
    releases.forEach((r) => r());
    await Promise.all(calls);
  });
});

describe("the cut for the model", () => {
  it("keeps head and tail around the count; the limit is at least 8,000", () => {
    const text = "a".repeat(10000) + "b".repeat(10000) + "c".repeat(10000);
    const cut = cutForModel(text, 20000);
    expect(cut).toBe("a".repeat(10000) + "\n\n... [10000 chars truncated] ...\n\n" + "c".repeat(10000));
    expect(cutForModel(text, 5000)).toBe("a".repeat(4000) + "\n\n... [22000 chars truncated] ...\n\n" + "c".repeat(4000));
    expect(cutForModel("short", 5000)).toBe("short");
  });
});
