import { describe, expect, it } from "vitest";
import type { ExecOutput } from "../../types/api";
import type { InstalledPluginInfo } from "../../types/plugins";
import type { PaneRuntime } from "../../types/workspace";
import { createEventBus } from "../../lib/plugins/eventBus";
import { createPluginRuntime, type PluginRuntimeDeps } from "./pluginRuntime";

const plugin = (id: string, enabled = true): InstalledPluginInfo => ({
  manifest: { id, name: id, version: "1.0.0", main: "index.js" },
  enabled,
  installedAt: "0",
  dir: `/plugins/${id}`,
});

const pane = (kind: PaneRuntime["kind"], hostId: string | null, sessionId: string | null): PaneRuntime => ({
  kind,
  hostId,
  sessionId,
  status: sessionId ? "connected" : "idle",
});

// A runtime over a real bus; plugin code and exec answers come from the test. `readCode` answers after a
// macrotask, as a backend round trip would, so overlapping reloads really overlap.
function setup(code: Record<string, string | null>, panes: Record<string, PaneRuntime> = {}) {
  const bus = createEventBus(() => undefined);
  const logged: string[] = [];
  const calls: [string, string, string][] = [];
  const answers: { tool?: () => Promise<ExecOutput>; sftp?: () => Promise<ExecOutput> } = {};
  const deps: PluginRuntimeDeps = {
    bus,
    readCode: (id) => new Promise((resolve) => setTimeout(() => resolve(code[id] ?? null), 0)),
    execTool: (sessionId, command) => {
      calls.push(["execTool", sessionId, command]);
      return answers.tool?.() ?? Promise.resolve({ stdout: "tool\n", stderr: "", code: 0 });
    },
    execViaSftp: (sessionId, command) => {
      calls.push(["execViaSftp", sessionId, command]);
      return answers.sftp?.() ?? Promise.resolve({ stdout: "sftp\n", stderr: "", code: 0 });
    },
    panes: () => panes,
    logError: (message) => void logged.push(message),
  };
  const g = globalThis as { __seen?: string[]; __api?: unknown };
  g.__seen = [];
  return { runtime: createPluginRuntime(deps), bus, logged, calls, answers, seen: () => g.__seen!, api: () => g.__api as never };
}

describe("plugin runtime", () => {
  it("runs both export forms and top-level code, and logs broken plugins without stopping the others", async () => {
    const { runtime, seen, logged } = setup({
      fn: `module.exports = (api) => globalThis.__seen.push("fn:" + typeof api.ssh.exec);`,
      def: `exports.default = function (api) { globalThis.__seen.push("default:" + typeof api.ui.showPanel); };`,
      plain: `globalThis.__seen.push("top-level:" + typeof api.notify.info);`,
      syntax: `module.exports = (api) => {`,
      throws: `throw new Error("at top level");`,
      setupThrows: `module.exports = () => { throw new Error("in setup"); };`,
      off: `globalThis.__seen.push("disabled ran");`,
      empty: "",
    });
    const ids = ["fn", "syntax", "def", "throws", "plain", "setupThrows", "off", "empty", "missing"];
    await runtime.loadInstalledPlugins(ids.map((id) => plugin(id, id !== "off")));
    expect(seen()).toEqual(["fn:function", "default:function", "top-level:function"]);
    expect(logged).toEqual([
      "[pluginRuntime] failed to execute plugin syntax:",
      "[pluginRuntime] failed to execute plugin throws:",
      "[pluginRuntime] failed to execute plugin setupThrows:",
    ]);
  });

  it("after many overlapping toggles a plugin's handlers fire once, and the interface's own stay", async () => {
    const { runtime, bus, seen } = setup({
      lister: `module.exports = (api) => {
        globalThis.__seen.push("run");
        api.on("sftp:directory_listed", (e) => globalThis.__seen.push("listed " + e.path));
        api.on("plugin:action-panel", () => globalThis.__seen.push("plugin-side panel"));
      };`,
    });
    const interfaceSeen: string[] = [];
    bus.on("sftp:directory_listed", () => void interfaceSeen.push("interface"));
    // Ten reloads started without waiting, as ten quick switch flips would.
    const reloads = Array.from({ length: 10 }, () => runtime.loadInstalledPlugins([plugin("lister")]));
    await Promise.all(reloads);
    // Superseded reloads stopped before plugin code: only the newest ran it.
    expect(seen()).toEqual(["run"]);
    bus.emit("sftp:directory_listed", { path: "/srv" });
    bus.emit("plugin:action-panel", {});
    expect(seen()).toEqual(["run", "listed /srv", "plugin-side panel"]);
    expect(interfaceSeen).toEqual(["interface"]);

    // Sequential reloads as well; a disabled plugin keeps no handler at all.
    for (let i = 0; i < 10; i++) await runtime.loadInstalledPlugins([plugin("lister")]);
    seen().length = 0;
    bus.emit("sftp:directory_listed", { path: "/a" });
    expect(seen()).toEqual(["listed /a"]);
    await runtime.loadInstalledPlugins([plugin("lister", false)]);
    seen().length = 0;
    bus.emit("sftp:directory_listed", { path: "/b" });
    expect(seen()).toEqual([]);
    expect(interfaceSeen).toEqual(["interface", "interface", "interface"]);
  });

  it("an API left over from an earlier load registers nothing, and a thousand `on` calls keep one handler", async () => {
    const { runtime, bus, seen, api } = setup({
      keeper: `module.exports = (api) => {
        globalThis.__api = api;
        const h = () => globalThis.__seen.push("h");
        for (let i = 0; i < 1000; i++) api.on("app:plugin-rescan", h);
        api.on(42, h); api.on("x", "not a function");
      };`,
    });
    await runtime.loadInstalledPlugins([plugin("keeper")]);
    const stale = api() as { on(e: string, h: () => void): void };
    await runtime.loadInstalledPlugins([plugin("keeper")]);
    stale.on("app:plugin-rescan", () => void seen().push("stale"));
    bus.emit("app:plugin-rescan");
    expect(seen()).toEqual(["h"]);
  });

  it("notify reaches the callback with its type; the UI calls travel over the bus", async () => {
    const { runtime, bus } = setup({
      talk: `module.exports = (api) => {
        api.notify.info("i"); api.notify.warn("w"); api.notify.error("e");
        api.ui.showPanel({ panelId: "talk", title: "T" });
        api.ui.registerSidebarWidget({ pluginId: "talk", title: "W", items: [] });
      };`,
    });
    const notices: string[] = [];
    const ui: unknown[] = [];
    runtime.setNotifyCallback((type, message) => void notices.push(`${type}:${message}`));
    bus.on("plugin:action-panel", (d) => void ui.push(d));
    bus.on("plugin:sidebar-register", (d) => void ui.push(d));
    let cleared = 0;
    bus.on("plugin:sidebar-clear-all", () => void cleared++);
    await runtime.loadInstalledPlugins([plugin("talk")]);
    expect(notices).toEqual(["info:i", "warn:w", "error:e"]);
    expect(ui).toEqual([
      { panelId: "talk", title: "T" },
      { pluginId: "talk", title: "W", items: [] },
    ]);
    expect(cleared).toBe(1);
  });
});

describe("api.ssh.exec", () => {
  const cases: {
    what: string;
    panes: Record<string, PaneRuntime>;
    tool?: () => Promise<ExecOutput>;
    sftp?: () => Promise<ExecOutput>;
    answer: string;
    calls: [string, string, string][];
  }[] = [
    {
      what: "a terminal pane wins over an SFTP pane of the host",
      panes: { f: pane("sftp", "box", "f1"), t: pane("terminal", "box", "t1"), o: pane("terminal", "other", "o1") },
      answer: "tool\n",
      calls: [["execTool", "t1", "echo hi"]],
    },
    {
      what: "only an SFTP pane",
      panes: { t: pane("terminal", "box", null), f: pane("sftp", "box", "f1") },
      answer: "sftp\n",
      calls: [["execViaSftp", "f1", "echo hi"]],
    },
    { what: "nothing connected: no backend call", panes: { t: pane("terminal", "box", ""), x: pane("terminal", "y", "s") }, answer: "", calls: [] },
    {
      what: "an error reply",
      panes: { t: pane("terminal", "box", "t1") },
      tool: () => Promise.resolve({ error: "Not connected" }),
      answer: "",
      calls: [["execTool", "t1", "echo hi"]],
    },
    {
      what: "a rejected call",
      panes: { f: pane("sftp", "box", "f1") },
      sftp: () => Promise.reject("invalid args"),
      answer: "",
      calls: [["execViaSftp", "f1", "echo hi"]],
    },
    {
      what: "a non-zero exit still answers its output",
      panes: { t: pane("terminal", "box", "t1") },
      tool: () => Promise.resolve({ stdout: "partial", stderr: "bad", code: 2 }),
      answer: "partial",
      calls: [["execTool", "t1", "echo hi"]],
    },
  ];
  it.each(cases)("$what", async ({ panes, tool, sftp, answer, calls }) => {
    const t = setup({ p: `module.exports = (api) => { globalThis.__api = api; };` }, panes);
    t.answers.tool = tool;
    t.answers.sftp = sftp;
    await t.runtime.loadInstalledPlugins([plugin("p")]);
    const api = t.api() as { ssh: { exec(h: string, c: string): Promise<string> } };
    await expect(api.ssh.exec("box", "echo hi")).resolves.toBe(answer);
    expect(t.calls).toEqual(calls);
  });
});
