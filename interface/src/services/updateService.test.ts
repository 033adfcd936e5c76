import { describe, expect, it, vi } from "vitest";
import type { HostFunctions, UpdateInfo } from "../platform/hostFunctions";
import { createUpdateService, updatePrompt } from "./updateService";

const UPDATE: UpdateInfo = { version: "1.2.0", currentVersion: "1.1.2", date: "", body: "" };

interface FakeSteps {
  check?: () => Promise<UpdateInfo | null>;
  install?: () => Promise<void>;
  restart?: () => Promise<void>;
}

function fakeHost(overrides: FakeSteps = {}) {
  const steps: string[] = [];
  const host = {
    updater: {
      check: overrides.check ?? (async () => {
        steps.push("check");
        return UPDATE as UpdateInfo | null;
      }),
      downloadAndInstall: overrides.install ?? (async () => void steps.push("install")),
    },
    restart: overrides.restart ?? (async () => void steps.push("restart")),
  } as unknown as HostFunctions;
  return { host, steps };
}

function run(host: HostFunctions | null, answer: boolean) {
  const confirm = vi.fn(() => answer);
  const service = createUpdateService({ host: () => host, confirm });
  const statuses: unknown[][] = [];
  const listener = (...args: unknown[]) => statuses.push(args);
  service.onUpdateStatus(listener);
  service.onUpdateStatus(listener);
  return { service, statuses, confirm };
}

describe("update flow", () => {
  it("reports up-to-date once when there is no update, without asking", async () => {
    const { host, steps } = fakeHost({ check: async () => null });
    const { service, statuses, confirm } = run(host, true);
    await service.checkForUpdates();
    expect(statuses).toEqual([["up-to-date"]]);
    expect(confirm).not.toHaveBeenCalled();
    expect(steps).toEqual([]);
  });

  it("announces the version, asks, then installs and restarts", async () => {
    const { host, steps } = fakeHost();
    const { service, statuses, confirm } = run(host, true);
    await service.checkForUpdates();
    expect(statuses).toEqual([["available", "1.2.0"]]);
    expect(confirm).toHaveBeenCalledWith(
      "Tesmoro 1.2.0 is available (you have 1.1.2). Update now? The app will restart.",
    );
    expect(steps).toEqual(["check", "install", "restart"]);
  });

  it("stops after 'available' when the user declines", async () => {
    const { host, steps } = fakeHost();
    const { service, statuses } = run(host, false);
    await service.checkForUpdates();
    expect(statuses).toEqual([["available", "1.2.0"]]);
    expect(steps).toEqual(["check"]);
  });

  it.each([
    ["the check", { check: () => Promise.reject("network down") }, [["none"]]],
    ["the install", { install: () => Promise.reject("signature mismatch") }, [["available", "1.2.0"], ["none"]]],
    ["the restart", { restart: () => Promise.reject("restart failed") }, [["available", "1.2.0"], ["none"]]],
  ])("turns a failure of %s into 'none' without throwing", async (_name, overrides, expected) => {
    const { host } = fakeHost(overrides as FakeSteps);
    const { service, statuses } = run(host, true);
    await expect(service.checkForUpdates()).resolves.toBeUndefined();
    expect(statuses).toEqual(expected);
  });

  it("emits nothing outside the native host, and not to a removed listener", async () => {
    const { service, statuses } = run(null, true);
    await service.checkForUpdates();
    expect(statuses).toEqual([]);
    const { host } = fakeHost({ check: async () => null });
    const other = createUpdateService({ host: () => host, confirm: () => true });
    const listener = vi.fn();
    other.onUpdateStatus(listener)();
    await other.checkForUpdates();
    expect(listener).not.toHaveBeenCalled();
  });

  it("words the question with both versions", () => {
    expect(updatePrompt("2.0.0", "1.1.2")).toBe("Tesmoro 2.0.0 is available (you have 1.1.2). Update now? The app will restart.");
  });
});
