import { describe, expect, it } from "vitest";

import { MAX_FRAME_BYTES, utf8Length } from "./frameSplit";
import { FRAMES_PER_SECOND, STREAM_KEEP, SendQueue, UNSENT_HIGH_WATER } from "./sendQueue";

// Drains on a simulated clock, honouring the asked waits; returns the frames with their send times.
function run(q: SendQueue, untilMs: number, unsent = () => 0) {
  const sent: { at: number; frame: any }[] = [];
  let now = 0;
  while (now <= untilMs) {
    const { frames, waitMs } = q.drain(now, unsent());
    for (const f of frames) sent.push({ at: now, frame: JSON.parse(f) });
    if (waitMs === null) break;
    now += waitMs;
  }
  return sent;
}

describe("SendQueue", { timeout: 30_000 }, () => {
  it("joins a stream's waiting output and keeps frame order", () => {
    const q = new SendQueue(0);
    q.pushFrame({ type: "layout", payload: {} });
    q.pushStream("a", "one ");
    q.pushStream("b", "x");
    q.pushStream("a", "two");
    expect(run(q, 1000).map((s) => s.frame)).toEqual([
      { type: "layout", payload: {} },
      { type: "data", stream: "a", payload: "one two" },
      { type: "data", stream: "b", payload: "x" },
    ]);
  });

  it("sends at most a hundred frames a second, plus a small burst", () => {
    const q = new SendQueue(0);
    for (let i = 0; i < 500; i++) q.pushFrame({ type: "sftp-rpc-result", seq: i });
    const sent = run(q, 10_000);
    expect(sent.map((s) => s.frame.seq)).toEqual([...Array(500).keys()]);
    for (const { at } of sent) {
      const inWindow = sent.filter((s) => s.at >= at && s.at < at + 1000).length;
      expect(inWindow).toBeLessThanOrEqual(FRAMES_PER_SECOND + 10);
    }
    expect(sent.at(-1)!.at).toBeGreaterThan(4000);
  });

  it("cuts a joined flood into frames within the bound", () => {
    const q = new SendQueue(0);
    const text = "\x1b[32mgreen\x1b[0m 😀\n".repeat(25_000);
    q.pushStream("a", text);
    const sent = run(q, 10_000);
    expect(sent.length).toBeGreaterThan(1);
    expect(sent.map((s) => s.frame.payload).join("")).toBe(text);
    for (const s of sent) expect(utf8Length(JSON.stringify(s.frame))).toBeLessThanOrEqual(MAX_FRAME_BYTES);
  });

  it("holds everything while the socket is full and keeps only a stream's last characters", () => {
    const q = new SendQueue(0);
    let unsent = UNSENT_HIGH_WATER + 1;
    q.pushStream("a", "x".repeat(STREAM_KEEP) + "😀".repeat(10));
    expect(q.drain(0, unsent)).toEqual({ frames: [], waitMs: expect.any(Number) });
    expect(q.waitingStreamChars()).toBeLessThanOrEqual(STREAM_KEEP);
    q.pushStream("a", "end");
    unsent = 0;
    const payload = run(q, 1000).map((s) => s.frame.payload).join("");
    expect(payload.endsWith("😀".repeat(10) + "end")).toBe(true);
    expect(payload.charCodeAt(0)).not.toBe(0xde00); // not cut inside a pair
  });
});
