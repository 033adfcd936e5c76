// What the provider loop uses of the tool runner's machinery: fingerprints, the per-turn result cache,
// ordering of one response's calls, and the pause between iterations.

import { transport } from "./transport";

export type ToolCallMeta = { toolCallId?: string };
export type ToolRunner = (name: string, input: Record<string, unknown>, meta?: ToolCallMeta) => Promise<string>;

function sortedJson(value: unknown): unknown {
  if (Array.isArray(value)) return value.map(sortedJson);
  if (value && typeof value === "object") {
    return Object.fromEntries(Object.keys(value as object).sort().map((k) => [k, sortedJson((value as Record<string, unknown>)[k])]));
  }
  return value;
}

export function stableToolFingerprint(name: string, input: unknown): string {
  return name + ":" + JSON.stringify(sortedJson(input ?? {}));
}

const TRANSIENT_STARTS = ["Error: Command timed out", "Error: socket hang up", "Error: connect ECONNREFUSED"];
export function annotateTransientToolOutput(output: string): string {
  return TRANSIENT_STARTS.some((s) => output.startsWith(s)) ? output + "\n\n[Note: transient failure — retry or an alternate approach may help.]" : output;
}

export type DedupeCache = Map<string, Promise<string>>;

export function dedupeToolRun(
  runner: ToolRunner,
  name: string,
  input: Record<string, unknown>,
  meta: ToolCallMeta,
  cache: DedupeCache,
  isIdempotent: (name: string) => boolean,
): Promise<string> {
  if (!isIdempotent(name)) {
    const path = typeof input.path === "string" ? input.path : typeof input.file_path === "string" ? input.file_path : null;
    if (path) for (const key of [...cache.keys()]) if (key.includes(JSON.stringify(path))) cache.delete(key);
    return runner(name, input, meta).then(annotateTransientToolOutput);
  }
  const key = stableToolFingerprint(name, input);
  const cached = cache.get(key);
  if (cached) return cached;
  const run = runner(name, input, meta).then(annotateTransientToolOutput);
  cache.set(key, run);
  return run;
}

const FILE_TOOLS = new Set(["read_file", "Read", "write_file", "Write", "str_replace", "Edit", "remove_file"]);

export interface OrderedCall {
  name: string;
  input: Record<string, unknown>;
}

/** Runs one response's calls: calls on one file one after another, everything else at once; results in call order. */
export async function runToolsOrdered<T extends OrderedCall>(
  calls: readonly T[],
  execute: (call: T) => Promise<string>,
  isIdempotent: (name: string) => boolean,
  isConcurrencySafe: (name: string) => boolean = () => false,
): Promise<string[]> {
  if (calls.length <= 1 || calls.every((c) => isConcurrencySafe(c.name)) || calls.every((c) => isIdempotent(c.name))) {
    return Promise.all(calls.map(execute));
  }
  const chains = new Map<string, Promise<unknown>>();
  return Promise.all(
    calls.map((call) => {
      const raw = call.input.file_path ?? call.input.path;
      if (!FILE_TOOLS.has(call.name) || typeof raw !== "string") return execute(call);
      const before = chains.get(raw) ?? Promise.resolve();
      const run = before.then(() => execute(call), () => execute(call));
      chains.set(raw, run.catch(() => {}));
      return run;
    }),
  );
}

export function iterationDelayMs(iteration: number, hadToolError: boolean): number {
  const base = iteration <= 3 ? 1000 : iteration <= 6 ? 2000 : 4000;
  return Math.round(base * (hadToolError ? 2 : 1) * (0.8 + 0.4 * transport().random()));
}

export async function delayBeforeNextIteration(iteration: number, hadToolError: boolean, onWait: (() => void) | undefined, signal?: AbortSignal | null): Promise<void> {
  if (iteration === 0 || signal?.aborted) return;
  onWait?.();
  try {
    await transport().sleep(iterationDelayMs(iteration, hadToolError), signal ?? undefined);
  } catch {
    // an abort ends the pause early; the loop sees the signal itself
  }
}
