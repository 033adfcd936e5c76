// Token estimates: cl100k_base counts (js-tiktoken) with a character-based fallback.

import { Tiktoken } from "js-tiktoken/lite";
import cl100k_base from "js-tiktoken/ranks/cl100k_base";

// The encoder's merge step is quadratic in the length of a run without whitespace (20,000 "x" took half a
// minute), so such runs past this length are counted at four characters a token without it.
export const LONG_RUN_CHARS = 256;
const LONG_RUN = new RegExp(`\\S{${LONG_RUN_CHARS + 1},}`, "g");
const CODE_HINT = /```|\w\.(ts|tsx|js|jsx|py|go|rs|c|cpp|java|swift|sh|rb|php|cs|kt)\b/;

let encoder: Tiktoken | null = null;
let encoderFailed = false;

function getEncoder(): Tiktoken | null {
  if (encoder || encoderFailed) return encoder;
  try {
    encoder = new Tiktoken(cl100k_base);
  } catch {
    encoderFailed = true; // remembered: not retried
  }
  return encoder;
}

export function warmupTokenEncoder(): void {
  getEncoder();
}

function fallbackCount(text: string): number {
  return Math.max(1, Math.ceil(text.length / (CODE_HINT.test(text) ? 3.0 : 4.0)));
}

export function estimateTokenCount(input: string): number {
  const text = input.trim();
  if (text === "") return 0;
  try {
    let tokens = 0;
    let from = 0;
    const encode = (part: string) => {
      const enc = getEncoder();
      if (!enc) throw new Error("no encoder");
      return enc.encode(part).length;
    };
    for (const match of text.matchAll(LONG_RUN)) {
      const at = match.index ?? 0;
      if (at > from) tokens += encode(text.slice(from, at));
      tokens += Math.ceil(match[0].length / 4);
      from = at + match[0].length;
    }
    if (from < text.length) tokens += encode(text.slice(from));
    return Math.max(1, tokens);
  } catch {
    return fallbackCount(text);
  }
}
