import { describe, expect, it } from "vitest";

import { MAX_FRAME_BYTES, envelopeOf, firstPartEnd, jsonStringBytes, splitPayload, utf8Length } from "./frameSplit";

const frameOf = (payload: string) => JSON.stringify({ type: "data", stream: "p1", payload });

describe("splitPayload", { timeout: 30_000 }, () => {
  it("measures characters as JSON writes them", () => {
    for (const text of ["abc", "\x1b[31m", "\"\\", "é€😀", "\ud800x", "\u2028"]) {
      expect(jsonStringBytes(text)).toBe(utf8Length(JSON.stringify(text)) - 2);
    }
  });

  it.each([
    ["astral characters", "😀".repeat(200_000)],
    ["escapes", "\x1b[0m".repeat(150_000)],
    ["mixed", ("a\x1b😀é\"\n".repeat(7) + "€").repeat(20_000)],
    ["a lone surrogate at a cut", "x".repeat(491_000) + "\ud83d" + "y".repeat(1000)],
  ])("keeps every frame within the bound and loses nothing: %s", (_name, text) => {
    const envelope = envelopeOf({ type: "data", stream: "p1" });
    const parts = splitPayload(text, envelope);
    expect(parts.length).toBeGreaterThan(1);
    expect(parts[0].length).toBe(firstPartEnd(text, envelope));
    expect(parts.join("")).toBe(text);
    for (const part of parts) {
      expect(utf8Length(frameOf(part))).toBeLessThanOrEqual(MAX_FRAME_BYTES);
      // No part starts inside a surrogate pair.
      const first = part.charCodeAt(0);
      expect(first >= 0xdc00 && first <= 0xdfff && part !== text).toBe(false);
    }
    // Full parts are cut close to the bound (within one escaped character).
    expect(utf8Length(frameOf(parts[0]))).toBeGreaterThan(MAX_FRAME_BYTES - 6);
  });

  it("fits a payload exactly at the limit into one frame and one byte more into two", () => {
    const envelope = envelopeOf({ type: "data", stream: "p1" });
    const room = MAX_FRAME_BYTES - utf8Length(envelope);
    const exact = "\x1b".repeat(Math.floor(room / 6)) + "a".repeat(room % 6);
    expect(splitPayload(exact, envelope)).toEqual([exact]);
    expect(splitPayload(exact + "a", envelope)).toHaveLength(2);
    expect(splitPayload("", envelope)).toEqual([""]);
  });
});
