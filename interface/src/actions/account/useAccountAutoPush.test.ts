import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { PREF_CHANGED_EVENT, SESSION_PULLED_KEY } from "../../lib/account/syncedKeys";
import { ACCOUNT_DIRTY_EVENT } from "../../services/account/accountApi";
import { installFakeWindow, type FakeWindow } from "../../testing/fakeWindow";
import { PUSH_DEBOUNCE_MS, startAccountAutoPush, type AutoPushDeps } from "./useAccountAutoPush";

let win: FakeWindow;
let stop: (() => void) | null = null;

function deferred<T>() {
  let resolve!: (value: T) => void;
  const promise = new Promise<T>((r) => (resolve = r));
  return { promise, resolve };
}

function start(overrides: Partial<AutoPushDeps> = {}) {
  const deps = {
    getStatus: vi.fn(async () => ({ loggedIn: true })),
    pull: vi.fn(async () => ({ ok: true, changed: false })),
    push: vi.fn(async () => ({ ok: true })),
    reload: vi.fn(),
    session: win.sessionStorage,
    target: win,
    ...overrides,
  };
  stop = startAccountAutoPush(deps as AutoPushDeps);
  return deps;
}

const change = (name = PREF_CHANGED_EVENT) => win.dispatchEvent(new CustomEvent(name, { detail: { key: "k" } }));

beforeEach(() => {
  vi.useFakeTimers();
  win = installFakeWindow();
});
afterEach(() => {
  stop?.();
  stop = null;
  vi.useRealTimers();
});

describe("startAccountAutoPush", () => {
  it("pushes once, 3.5 s after the last of a burst", async () => {
    const deps = start();
    await vi.advanceTimersByTimeAsync(0);
    for (let i = 0; i < 5; i++) {
      change(i % 2 ? ACCOUNT_DIRTY_EVENT : PREF_CHANGED_EVENT);
      await vi.advanceTimersByTimeAsync(1000);
    }
    expect(deps.push).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(PUSH_DEBOUNCE_MS - 1000 - 1);
    expect(deps.push).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    expect(deps.push).toHaveBeenCalledTimes(1);
  });

  it("holds a change made during the pull until the pull finished", async () => {
    const pulled = deferred<{ ok: boolean; changed: boolean }>();
    const deps = start({ pull: vi.fn(() => pulled.promise) });
    change();
    await vi.advanceTimersByTimeAsync(PUSH_DEBOUNCE_MS * 2);
    expect(deps.push).not.toHaveBeenCalled();
    pulled.resolve({ ok: true, changed: false });
    await vi.advanceTimersByTimeAsync(PUSH_DEBOUNCE_MS);
    expect(deps.push).toHaveBeenCalledTimes(1);
    expect(deps.reload).not.toHaveBeenCalled();
  });

  it("drops a timer that fires while a push runs", async () => {
    const pushed = deferred<unknown>();
    const deps = start({ push: vi.fn(() => pushed.promise) });
    await vi.advanceTimersByTimeAsync(0);
    change();
    await vi.advanceTimersByTimeAsync(PUSH_DEBOUNCE_MS);
    change();
    await vi.advanceTimersByTimeAsync(PUSH_DEBOUNCE_MS * 3);
    pushed.resolve({ ok: true });
    await vi.advanceTimersByTimeAsync(PUSH_DEBOUNCE_MS * 3);
    expect(deps.push).toHaveBeenCalledTimes(1);
    change();
    await vi.advanceTimersByTimeAsync(PUSH_DEBOUNCE_MS);
    expect(deps.push).toHaveBeenCalledTimes(2);
  });

  it("reloads after a pull that changed data or found the session gone, once per window", async () => {
    for (const result of [{ ok: true, changed: true }, { ok: false, error: "session expired", loggedOut: true }]) {
      win.sessionStorage.clear();
      const deps = start({ pull: vi.fn(async () => result) });
      await vi.advanceTimersByTimeAsync(0);
      expect(deps.reload).toHaveBeenCalledTimes(1);
      stop!();
      expect(win.sessionStorage.getItem(SESSION_PULLED_KEY)).toBe("1");
      const again = start({ pull: vi.fn(async () => result) });
      await vi.advanceTimersByTimeAsync(0);
      expect(again.pull).not.toHaveBeenCalled();
      stop!();
    }
  });

  it("neither pulls nor pushes while signed out", async () => {
    const deps = start({ getStatus: vi.fn(async () => ({ loggedIn: false })) });
    change();
    await vi.advanceTimersByTimeAsync(PUSH_DEBOUNCE_MS);
    expect(deps.pull).not.toHaveBeenCalled();
    expect(deps.push).not.toHaveBeenCalled();
  });
});
