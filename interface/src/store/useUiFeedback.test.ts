import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { dismissToast, pushToast, requestConfirm, resolveConfirm, uiFeedbackStore } from "./useUiFeedback";

beforeEach(() => {
  vi.useFakeTimers();
  uiFeedbackStore.setState({ toasts: [], confirms: [] });
});

afterEach(() => {
  vi.useRealTimers();
});

describe("feedback store", () => {
  it("adds toasts in order with defaults and dismisses them after their duration", () => {
    const a = pushToast("saved");
    const b = pushToast("failed", { tone: "error", duration: 1000 });
    const kept = pushToast("sticky", { duration: 0 });
    expect(uiFeedbackStore.getState().toasts.map((t) => [t.message, t.tone, t.duration])).toEqual([
      ["saved", "info", 3500],
      ["failed", "error", 1000],
      ["sticky", "info", 0],
    ]);
    vi.advanceTimersByTime(1000);
    expect(uiFeedbackStore.getState().toasts.map((t) => t.id)).toEqual([a, kept]);
    vi.advanceTimersByTime(60_000);
    expect(uiFeedbackStore.getState().toasts.map((t) => t.id)).toEqual([kept]);
    expect(b).not.toBe(a);
  });

  it("makes ids from the kind, the time in base 36 and one shared counter", () => {
    vi.setSystemTime(36 ** 3);
    const t = pushToast("x");
    const c = requestConfirm({ title: "q" });
    void c;
    const [toastId, confirmId] = [t, uiFeedbackStore.getState().confirms[0].id];
    expect(toastId).toMatch(/^t-1000-\d+$/);
    expect(confirmId).toMatch(/^c-1000-\d+$/);
    expect(Number(confirmId.split("-")[2])).toBe(Number(toastId.split("-")[2]) + 1);
  });

  it("dismissing twice or an unknown id changes nothing and notifies nobody", () => {
    const id = pushToast("x", { duration: 0 });
    const listener = vi.fn();
    const stop = uiFeedbackStore.subscribe(listener);
    dismissToast(id);
    dismissToast(id);
    dismissToast("t-unknown");
    resolveConfirm("c-unknown", true);
    stop();
    expect(listener).toHaveBeenCalledTimes(1);
  });

  it("shows the newest confirm first and answers each promise on its own", async () => {
    const first = requestConfirm({ title: "first" });
    const second = requestConfirm({ title: "second", destructive: true });
    const pending = () => uiFeedbackStore.getState().confirms.map((c) => c.title);
    expect(pending()).toEqual(["first", "second"]);
    const before = uiFeedbackStore.getState();
    resolveConfirm(uiFeedbackStore.getState().confirms[1].id, true);
    expect(uiFeedbackStore.getState()).not.toBe(before);
    expect(pending()).toEqual(["first"]);
    resolveConfirm(uiFeedbackStore.getState().confirms[0].id, false);
    await expect(second).resolves.toBe(true);
    await expect(first).resolves.toBe(false);
    expect(pending()).toEqual([]);
  });
});
