// Keeps every frame the client sends within the relay's bound. A payload is measured as it will travel: its
// characters as JSON writes them (an ESC becomes six bytes "\u001b") in UTF-8, and cut only between code
// points, so every part is valid text and the parts join to the original.

/** Largest frame sent: 480 KiB of UTF-8 JSON, under the relay's 512,000-byte limit with room to spare. */
export const MAX_FRAME_BYTES = 491_520;

const encoder = new TextEncoder();

export function utf8Length(text: string): number {
  return encoder.encode(text).length;
}

// Bytes one code point (starting at index i) takes inside a JSON string, and its length in UTF-16 units.
function encodedAt(text: string, i: number): [bytes: number, units: number] {
  const c = text.charCodeAt(i);
  if (c === 0x22 || c === 0x5c) return [2, 1];
  if (c < 0x20) return [c === 0x08 || c === 0x09 || c === 0x0a || c === 0x0c || c === 0x0d ? 2 : 6, 1];
  if (c < 0x80) return [1, 1];
  if (c < 0x800) return [2, 1];
  if (c >= 0xd800 && c <= 0xdbff) {
    const next = text.charCodeAt(i + 1);
    if (next >= 0xdc00 && next <= 0xdfff) return [4, 2];
    return [6, 1]; // a lone surrogate is written escaped
  }
  if (c >= 0xdc00 && c <= 0xdfff) return [6, 1];
  return [3, 1];
}

/** The JSON-encoded UTF-8 size of a string, without its quotes. */
export function jsonStringBytes(text: string): number {
  let bytes = 0;
  for (let i = 0; i < text.length; ) {
    const [b, u] = encodedAt(text, i);
    bytes += b;
    i += u;
  }
  return bytes;
}

/**
 * Cuts `text` into parts each of which, put in place of the empty payload of `envelope`, makes a frame of at
 * most `maxBytes`. `envelope` is the frame serialised with an empty payload; an empty text gives one empty part.
 */
export function splitPayload(text: string, envelope: string, maxBytes = MAX_FRAME_BYTES): string[] {
  const room = maxBytes - utf8Length(envelope);
  if (room < 6) throw new Error("the frame envelope leaves no room for its payload");
  const parts: string[] = [];
  let start = 0;
  let used = 0;
  for (let i = 0; i < text.length; ) {
    const [b, u] = encodedAt(text, i);
    if (used + b > room) {
      parts.push(text.slice(start, i));
      start = i;
      used = 0;
    }
    used += b;
    i += u;
  }
  parts.push(text.slice(start));
  return parts;
}

/** Where the first part of `splitPayload` ends, without cutting the rest (for sending one frame at a time). */
export function firstPartEnd(text: string, envelope: string, maxBytes = MAX_FRAME_BYTES): number {
  const room = maxBytes - utf8Length(envelope);
  if (room < 6) throw new Error("the frame envelope leaves no room for its payload");
  let used = 0;
  for (let i = 0; i < text.length; ) {
    const [b, u] = encodedAt(text, i);
    if (used + b > room) return i;
    used += b;
    i += u;
  }
  return text.length;
}

/** The serialised frame with its `payload` member empty, for measuring. */
export function envelopeOf(frame: Record<string, unknown>): string {
  return JSON.stringify({ ...frame, payload: "" });
}
