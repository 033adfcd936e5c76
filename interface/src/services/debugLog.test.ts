import { afterEach, describe, expect, it, vi } from "vitest";
import { DEBUG_FLAG_KEY, debugLog } from "./debugLog";

function pageWithFlag(flag: string | null | Error) {
  const logged: unknown[][] = [];
  vi.stubGlobal("window", {
    localStorage: {
      getItem: (key: string) => {
        if (flag instanceof Error) throw flag;
        return key === DEBUG_FLAG_KEY ? flag : null;
      },
    },
    api: { log: { debug: (...args: unknown[]) => logged.push(args) } },
  });
  const console = vi.spyOn(globalThis.console, "debug").mockImplementation(() => {});
  return { logged, console };
}

afterEach(() => {
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

describe("debugLog", () => {
  it("writes the scoped line, with the data as JSON, while the flag is on", () => {
    const { logged, console } = pageWithFlag(" On ");
    debugLog("sftp", "listing", { path: "/tmp" });
    debugLog("term", "resized");
    const circular: Record<string, unknown> = {};
    circular.self = circular;
    debugLog("x", "odd", circular);
    expect(console.mock.calls).toEqual([["[sftp] listing", { path: "/tmp" }], ["[term] resized"], ["[x] odd", circular]]);
    expect(logged).toEqual([["[sftp] listing", '{"path":"/tmp"}'], ["[term] resized"], ["[x] odd", "[object Object]"]]);
  });

  it.each([["0"], ["off"], [""], [null], [new Error("storage denied")]])("stays silent for the flag %j", (flag) => {
    const { logged, console } = pageWithFlag(flag);
    debugLog("s", "m", 1);
    expect(console).not.toHaveBeenCalled();
    expect(logged).toEqual([]);
  });
});
