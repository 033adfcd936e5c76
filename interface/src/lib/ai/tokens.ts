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
// While the encoder is built in slices, counts use the character estimate instead of building it at once.
let building = false;

function getEncoder(): Tiktoken | null {
  if (encoder || encoderFailed || building) return encoder;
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

/** Runs `work` when the page has time; `work` goes on while `timeLeft()` (ms) stays above zero. */
export type SliceScheduler = (work: (timeLeft: () => number) => void) => void;

const idleSlices: SliceScheduler = (work) => {
  const idle = (globalThis as { requestIdleCallback?: (fn: (d: { timeRemaining(): number }) => void) => number }).requestIdleCallback;
  if (idle) {
    idle((d) => work(() => d.timeRemaining()));
    return;
  }
  setTimeout(() => {
    const end = performance.now() + 8;
    work(() => end - performance.now());
  }, 0);
};

// The table's lines are "<name> <first rank> <base64 token>…"; each token's rank follows the one before.
function* rankedTokens(table: string): Generator<[string, number]> {
  for (const line of table.split("\n")) {
    if (!line) continue;
    const words = line.split(" ");
    const offset = Number.parseInt(words[1], 10);
    for (let i = 2; i < words.length; i++) yield [words[i], offset + i - 2];
  }
}

function base64Bytes(text: string): Uint8Array {
  const raw = atob(text);
  const bytes = new Uint8Array(raw.length);
  for (let i = 0; i < raw.length; i++) bytes[i] = raw.charCodeAt(i);
  return bytes;
}

/**
 * Builds the encoder in short slices of idle time, so the page stays responsive (a build at once blocks it for
 * over a second on a busy machine). Counts use the character estimate until it is ready.
 */
export function warmupTokenEncoderInSlices(schedule: SliceScheduler = idleSlices): Promise<void> {
  if (encoder || encoderFailed || building) return Promise.resolve();
  building = true;
  return new Promise((resolve) => {
    const fail = () => {
      encoderFailed = true;
      building = false;
      resolve();
    };
    let partial: Tiktoken;
    let tokens: Generator<[string, number]>;
    let maps: { rankMap: Map<string, number>; textMap: Map<number, Uint8Array> };
    try {
      partial = new Tiktoken({ ...cl100k_base, bpe_ranks: "" });
      maps = partial as unknown as typeof maps;
      if (!(maps.rankMap instanceof Map) || !(maps.textMap instanceof Map)) throw new Error("unknown encoder layout");
      tokens = rankedTokens(cl100k_base.bpe_ranks);
    } catch {
      fail();
      return;
    }
    const slice = (timeLeft: () => number) => {
      try {
        do {
          for (let n = 0; n < 500; n++) {
            const next = tokens.next();
            if (next.done) {
              encoder = partial;
              building = false;
              resolve();
              return;
            }
            const [token, rank] = next.value;
            const bytes = base64Bytes(token);
            maps.rankMap.set(bytes.join(","), rank);
            maps.textMap.set(rank, bytes);
          }
        } while (timeLeft() > 1);
      } catch {
        fail();
        return;
      }
      schedule(slice);
    };
    schedule(slice);
  });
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
