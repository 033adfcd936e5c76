// The four guards around every tool call: a time limit whose clock stops while the user is asked, a retry of
// transient failures, a per-tool circuit breaker and one concurrency cap shared by all runners. Their clock is
// injected so tests can move time.

import type { ToolCallMeta, ToolRunner } from "../toolLoopSupport";
import { effectiveCommandTimeout, RUN_COMMAND_MAX_TIMEOUT_MS } from "./definitions";
import { getToolByName, isToolConcurrencySafe, isToolMutative } from "./registry";

export interface GuardClock {
  now(): number;
  /** Calls `fn` after `ms`; answers a cancel function. */
  setTimer(fn: () => void, ms: number): () => void;
}

export const systemClock: GuardClock = {
  now: () => Date.now(),
  setTimer(fn, ms) {
    const timer = setTimeout(fn, Math.max(0, ms));
    return () => clearTimeout(timer);
  },
};

export function clockSleep(clock: GuardClock, ms: number): Promise<void> {
  return new Promise((resolve) => clock.setTimer(resolve, ms));
}

/** One call's link to its time limit: waits for the user stop the clock, and a call past its limit is told. */
export interface CallScope {
  /** Stops the call's clock until the answer function is called. */
  holdForUser(): () => void;
  /** True once the limit has answered for the call: nothing may change the host after that. */
  readonly expired: boolean;
}

export type GuardedMeta = ToolCallMeta & { scope?: CallScope };

/** Added to the limits of the calls that wait on something else's own limit, so that one answers first. */
const OUTER_MARGIN_MS = 5000;
const QUESTION_WAIT_MS = 5 * 60 * 1000;
const SLEEP_MAX_MS = 30_000;

const LIMITS: Record<string, number> = {
  write_file: 15000, read_file: 15000, str_replace: 15000, list_directory: 15000,
  glob_files: 20000, grep_files: 25000, web_search: 20000, fetch_url: 20000, spawn_agent: 300000,
  ask_question: QUESTION_WAIT_MS + OUTER_MARGIN_MS, Sleep: SLEEP_MAX_MS + OUTER_MARGIN_MS,
};
const DEFAULT_LIMIT_MS = 10000;

/** The time limit of a call, looked up by the tool its name names. */
export function toolTimeLimitMs(name: string, input: Record<string, unknown>, commandTimeoutSec: number): number {
  const tool = getToolByName(name)?.name ?? name;
  if (tool === "run_command") {
    const given = input.timeout === undefined ? NaN : Number(input.timeout);
    if (Number.isFinite(given)) return Math.min(RUN_COMMAND_MAX_TIMEOUT_MS, effectiveCommandTimeout(given)) + OUTER_MARGIN_MS;
    return commandTimeoutSec * 1000 + OUTER_MARGIN_MS;
  }
  return LIMITS[tool] ?? DEFAULT_LIMIT_MS;
}

function thrownText(error: unknown): string {
  return "Error: " + (error instanceof Error ? error.message : String(error));
}

export function withToolTimeout(inner: ToolRunner, options: { clock: GuardClock; limitFor: (name: string, input: Record<string, unknown>) => number }): ToolRunner {
  return (name, input, meta) =>
    new Promise<string>((resolve) => {
      const limit = options.limitFor(name, input);
      let remaining = limit;
      let startedAt = options.clock.now();
      let cancel: (() => void) | null = null;
      let holds = 0;
      let done = false;
      let expired = false;
      const finish = (text: string) => {
        if (done) return;
        done = true;
        cancel?.();
        resolve(text);
      };
      const expire = () => {
        if (done) return;
        expired = true;
        finish(`Error: Tool "${name}" timed out after ${limit}ms`);
      };
      const run = () => {
        startedAt = options.clock.now();
        cancel = options.clock.setTimer(expire, remaining);
      };
      const scope: CallScope = {
        get expired() {
          return expired;
        },
        holdForUser() {
          holds++;
          if (holds === 1 && !done) {
            cancel?.();
            cancel = null;
            remaining = Math.max(0, remaining - (options.clock.now() - startedAt));
          }
          let released = false;
          return () => {
            if (released) return;
            released = true;
            holds--;
            if (holds === 0 && !done) run();
          };
        },
      };
      run();
      let call: Promise<string>;
      try {
        call = inner(name, input, { ...meta, scope } as GuardedMeta);
      } catch (error) {
        call = Promise.resolve(thrownText(error));
      }
      call.then(finish, (error: unknown) => finish(thrownText(error)));
    });
}

/** How the backend reports a connection that went away under a call (the SSH library's texts, and its own). */
export const CONNECTION_LOST_STARTS = ["Error: Socket error:", "Error: Connection closed"];

const TRANSIENT = [
  "Error: Command timed out", "Error: socket hang up", "Error: connect ECONNREFUSED", "Error: Connection lost",
  "Error: Network Error", "Error: Session cancelled.", 'Error: Tool "', ...CONNECTION_LOST_STARTS,
];
export const RETRY_STEP_MS = 1500;

export function isTransientToolError(result: string): boolean {
  return TRANSIENT.some((s) => result.startsWith(s));
}

export function withToolRetry(inner: ToolRunner, options: { clock: GuardClock; retries: () => number; isMutative?: (name: string) => boolean; aborted?: () => boolean }): ToolRunner {
  const mutative = options.isMutative ?? isToolMutative;
  return async (name, input, meta) => {
    let result = await inner(name, input, meta);
    if (mutative(getToolByName(name)?.name ?? name)) return result;
    const retries = options.retries();
    for (let attempt = 1; attempt <= retries && isTransientToolError(result); attempt++) {
      if (options.aborted?.() || (meta as GuardedMeta | undefined)?.scope?.expired) break;
      await clockSleep(options.clock, RETRY_STEP_MS * attempt);
      result = await inner(name, input, meta);
    }
    return result;
  };
}

export const BREAKER_THRESHOLD = 3;
export const BREAKER_COOL_DOWN_MS = 5000;
const breakers = new Map<string, { failures: number; lastFailure: number }>();

export function withCircuitBreaker(inner: ToolRunner, options: { clock: GuardClock }): ToolRunner {
  return async (name, input, meta) => {
    const state = breakers.get(name);
    if (state && state.failures >= BREAKER_THRESHOLD) {
      const wait = BREAKER_COOL_DOWN_MS - (options.clock.now() - state.lastFailure);
      if (wait > 0) await clockSleep(options.clock, wait);
    }
    const result = await inner(name, input, meta);
    if (/^error:/i.test(result)) {
      const s = breakers.get(name) ?? { failures: 0, lastFailure: 0 };
      breakers.set(name, { failures: s.failures + 1, lastFailure: options.clock.now() });
    } else {
      breakers.delete(name);
    }
    return result;
  };
}

export const MAX_CONCURRENT_TOOLS = 6;
let running = 0;
const waiting: (() => void)[] = [];

function acquire(): Promise<void> {
  if (running < MAX_CONCURRENT_TOOLS) {
    running++;
    return Promise.resolve();
  }
  return new Promise((resolve) => waiting.push(resolve));
}

// A call that began before a reset still gives its slot back when it ends.
function release(): void {
  const next = waiting.shift();
  if (next) next();
  else running = Math.max(0, running - 1);
}

export function withConcurrencyCap(inner: ToolRunner, options: { isConcurrencySafe?: (name: string) => boolean } = {}): ToolRunner {
  const safe = options.isConcurrencySafe ?? isToolConcurrencySafe;
  return async (name, input, meta) => {
    if (safe(name)) return inner(name, input, meta);
    await acquire();
    try {
      return await inner(name, input, meta);
    } finally {
      release();
    }
  };
}

/** Clears the breakers and the cap: every waiter is let in (each counting as running). */
export function resetToolCircuitBreakers(): void {
  breakers.clear();
  running = 0;
  for (const next of waiting.splice(0)) {
    running++;
    next();
  }
}

/** The result cut for the model: its head and tail around a note of what was left out. */
export function cutForModel(result: string, maxOutputChars: number): string {
  const limit = Math.max(maxOutputChars, 8000);
  if (result.length <= limit) return result;
  const half = Math.floor(limit / 2);
  return `${result.slice(0, half)}\n\n... [${result.length - limit} chars truncated] ...\n\n${result.slice(result.length - half)}`;
}

/** Compose: time limit ( retry ( circuit breaker ( concurrency cap ( base ) ) ) ). */
export function guardToolRunner(
  base: ToolRunner,
  options: { clock?: GuardClock; retries: () => number; commandTimeoutSec: () => number; aborted?: () => boolean; isMutative?: (name: string) => boolean },
): ToolRunner {
  const clock = options.clock ?? systemClock;
  const capped = withConcurrencyCap(base);
  const broken = withCircuitBreaker(capped, { clock });
  const retried = withToolRetry(broken, { clock, retries: options.retries, aborted: options.aborted, isMutative: options.isMutative });
  return withToolTimeout(retried, { clock, limitFor: (name, input) => toolTimeLimitMs(name, input, options.commandTimeoutSec()) });
}
