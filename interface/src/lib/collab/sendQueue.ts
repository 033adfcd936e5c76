// What the host sends, paced under the relay's rate limit and bounded in memory. Frames leave at most
// FRAMES_PER_SECOND a second (a small burst, then an even pace), so the relay never has to drop one. While a
// stream's output waits it is joined into one frame instead of many; a joined payload is cut into frames
// within the frame bound when it leaves. While the socket holds more than UNSENT_HIGH_WATER bytes nothing
// leaves, and each waiting stream keeps only its last STREAM_KEEP characters (what a guest keeps anyway), so
// a flood cannot grow the page without bound.

import { envelopeOf, firstPartEnd } from "./frameSplit";

export const FRAMES_PER_SECOND = 100;
const BURST = 10; // frames: any one second carries at most FRAMES_PER_SECOND + BURST, under the relay's 120
export const UNSENT_HIGH_WATER = 4 * 1024 * 1024; // bytes the socket may hold unsent before sending pauses
export const STREAM_KEEP = 262_144; // characters, the guest's own buffer size
const BUSY_RECHECK_MS = 20;

type Entry = { kind: "stream"; stream: string; text: string } | { kind: "frame"; text: string };

// The last `keep` characters, not starting inside a surrogate pair.
function lastChars(text: string, keep: number): string {
  if (text.length <= keep) return text;
  let start = text.length - keep;
  const c = text.charCodeAt(start);
  if (c >= 0xdc00 && c <= 0xdfff) start += 1;
  return text.slice(start);
}

export class SendQueue {
  private entries: Entry[] = [];
  private tokens = BURST;
  private at: number;

  constructor(now: number) {
    this.at = now;
  }

  /** Output of a stream: joined onto its waiting output, if any. */
  pushStream(stream: string, text: string): void {
    if (!text) return;
    const waiting = this.entries.find((e): e is Extract<Entry, { kind: "stream" }> => e.kind === "stream" && e.stream === stream);
    if (waiting) waiting.text += text;
    else this.entries.push({ kind: "stream", stream, text });
  }

  /** A frame already within the bound. */
  pushFrame(frame: object): void {
    this.entries.push({ kind: "frame", text: JSON.stringify(frame) });
  }

  dropStreams(keep: (stream: string) => boolean): void {
    this.entries = this.entries.filter((e) => e.kind !== "stream" || keep(e.stream));
  }

  clear(): void {
    this.entries = [];
  }

  get length(): number {
    return this.entries.length;
  }

  /** Characters of stream output waiting, for tests and bounds. */
  waitingStreamChars(): number {
    return this.entries.reduce((n, e) => n + (e.kind === "stream" ? e.text.length : 0), 0);
  }

  /**
   * The frames that may leave now, given the clock and the bytes the socket holds unsent, and the time after
   * which to ask again (null when nothing waits).
   */
  drain(now: number, unsent: number): { frames: string[]; waitMs: number | null } {
    this.tokens = Math.min(BURST, this.tokens + ((now - this.at) * FRAMES_PER_SECOND) / 1000);
    this.at = now;
    const frames: string[] = [];
    if (unsent > UNSENT_HIGH_WATER) {
      for (const e of this.entries) if (e.kind === "stream") e.text = lastChars(e.text, STREAM_KEEP);
      return { frames, waitMs: this.entries.length ? BUSY_RECHECK_MS : null };
    }
    while (this.entries.length && this.tokens >= 1) {
      this.tokens -= 1;
      const head = this.entries[0];
      if (head.kind === "frame") {
        this.entries.shift();
        frames.push(head.text);
        continue;
      }
      const end = firstPartEnd(head.text, envelopeOf({ type: "data", stream: head.stream }));
      frames.push(JSON.stringify({ type: "data", stream: head.stream, payload: head.text.slice(0, end) }));
      if (end < head.text.length) head.text = head.text.slice(end);
      else this.entries.shift();
    }
    if (!this.entries.length) return { frames, waitMs: null };
    return { frames, waitMs: Math.ceil(((1 - this.tokens) * 1000) / FRAMES_PER_SECOND) };
  }
}
