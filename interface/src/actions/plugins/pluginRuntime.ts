// Runs the enabled plugins inside the page and hands each a PluginAPI. Reloads are serialised and remove every
// handler a plugin added through its API, whatever the event, so a plugin's handler fires once however often
// the plugins were toggled; the interface's own handlers on the same bus stay.

import { createReloadQueue, type ReloadTicket } from "../../lib/plugins/reloadQueue";
import { gateway } from "../../platform/gateway";
import { useAppStore } from "../../store/useAppStore";
import type { ExecOutput } from "../../types/api";
import type { InstalledPluginInfo, PluginAPI, PluginNoticeType } from "../../types/plugins";
import type { PaneRuntime } from "../../types/workspace";
import {
  BUS_ACTION_PANEL,
  BUS_SIDEBAR_CLEAR_ALL,
  BUS_SIDEBAR_REGISTER,
  pluginEvents,
  type BusHandler,
  type EventBus,
} from "../../lib/plugins/eventBus";

export type PluginNotifyCallback = (type: PluginNoticeType, message: string) => void;

// A plugin's command may run a while, but not as long as an agent's build.
const PLUGIN_EXEC_TIMEOUT_MS = 30_000;

export interface PluginRuntimeDeps {
  bus: EventBus;
  readCode(pluginId: string): Promise<string | null>;
  execTool(sessionId: string, command: string, timeoutMs: number): Promise<ExecOutput | null | undefined>;
  execViaSftp(sftpSessionId: string, command: string, timeoutMs: number): Promise<ExecOutput | null | undefined>;
  panes(): Record<string, PaneRuntime>;
  logError(message: string, error: unknown): void;
}

export interface PluginRuntime {
  setNotifyCallback(callback: PluginNotifyCallback | null): void;
  /** Reloads the plugins of the list (the enabled ones run); resolves when this reload ended or was superseded. */
  loadInstalledPlugins(plugins: readonly InstalledPluginInfo[]): Promise<void>;
}

interface Generation {
  live: boolean;
  removals: (() => void)[];
}

function paneFor(panes: Record<string, PaneRuntime>, kind: PaneRuntime["kind"], hostId: string): PaneRuntime | undefined {
  return Object.values(panes).find((p) => p.kind === kind && p.hostId === hostId && Boolean(p.sessionId));
}

const stdoutOf = (out: ExecOutput | null | undefined): string =>
  !out || typeof out !== "object" || "error" in out ? "" : typeof out.stdout === "string" ? out.stdout : "";

export function createPluginRuntime(deps: PluginRuntimeDeps): PluginRuntime {
  let notify: PluginNotifyCallback | null = null;
  // The handlers the current generation of plugins added through `api.on`, removed by the next reload. An API
  // of an ended generation (a plugin's timer firing after a reload) adds nothing more.
  let generation: Generation = { live: true, removals: [] };
  const enqueue = createReloadQueue();

  const exec = async (hostId: unknown, command: unknown): Promise<string> => {
    if (typeof hostId !== "string" || typeof command !== "string") return "";
    const panes = deps.panes();
    try {
      const terminal = paneFor(panes, "terminal", hostId);
      if (terminal) return stdoutOf(await deps.execTool(terminal.sessionId!, command, PLUGIN_EXEC_TIMEOUT_MS));
      const sftp = paneFor(panes, "sftp", hostId);
      if (sftp) return stdoutOf(await deps.execViaSftp(sftp.sessionId!, command, PLUGIN_EXEC_TIMEOUT_MS));
    } catch {
      // A rejected call (bad arguments, no backend) answers "" like every other failure.
    }
    return "";
  };

  const makeApi = (owner: Generation): PluginAPI => {
    const say = (type: PluginNoticeType) => (message: string) => notify?.(type, String(message));
    return {
      on(event, handler) {
        if (typeof event !== "string" || typeof handler !== "function") return;
        if (owner.live) owner.removals.push(deps.bus.on(event, handler as BusHandler));
      },
      ssh: { exec },
      notify: { info: say("info"), warn: say("warn"), error: say("error") },
      ui: {
        showPanel: (data) => deps.bus.emit(BUS_ACTION_PANEL, data),
        registerSidebarWidget: (data) => deps.bus.emit(BUS_SIDEBAR_REGISTER, data),
      },
    };
  };

  const runPlugin = (id: string, code: string, owner: Generation) => {
    try {
      const module: { exports: unknown } = { exports: {} };
      const api = makeApi(owner);
      // Plugins are web code with full page access; they run in the page's own global scope.
      const body = new Function("module", "exports", "api", code) as (m: unknown, e: unknown, a: PluginAPI) => void;
      body(module, module.exports, api);
      const exported = module.exports as { default?: unknown } | ((api: PluginAPI) => unknown) | null | undefined;
      const setup = typeof exported === "function" ? exported : exported?.default;
      if (typeof setup === "function") {
        const result = setup(api);
        // Not awaited, but a failing async setup is reported rather than left unhandled.
        if (result && typeof (result as PromiseLike<unknown>).then === "function") {
          Promise.resolve(result).catch((error) => deps.logError(`[pluginRuntime] failed to execute plugin ${id}:`, error));
        }
      }
    } catch (error) {
      deps.logError(`[pluginRuntime] failed to execute plugin ${id}:`, error);
    }
  };

  const reload = async (plugins: readonly InstalledPluginInfo[], ticket: ReloadTicket) => {
    generation.live = false;
    for (const remove of generation.removals) remove();
    const owner: Generation = { live: true, removals: [] };
    generation = owner;
    deps.bus.emit(BUS_SIDEBAR_CLEAR_ALL);
    for (const plugin of plugins) {
      if (ticket.superseded()) return;
      const id = plugin?.manifest?.id;
      if (!plugin.enabled || typeof id !== "string") continue;
      let code: string | null = null;
      try {
        code = await deps.readCode(id);
      } catch {
        code = null;
      }
      // A newer reload starts from scratch; running this one's plugins too would register them twice.
      if (ticket.superseded()) return;
      if (typeof code !== "string" || code === "") continue;
      runPlugin(id, code, owner);
    }
  };

  return {
    setNotifyCallback(callback) {
      notify = callback;
    },
    loadInstalledPlugins: (plugins) => enqueue((ticket) => reload(plugins, ticket)),
  };
}

/** The page's runtime, on the page's bus and gateway. */
export const pluginRuntime: PluginRuntime = createPluginRuntime({
  bus: pluginEvents,
  readCode: (id) => gateway().plugins.readCode(id) as Promise<string | null>,
  execTool: (sessionId, command, timeoutMs) => gateway().ssh.execTool({ sessionId, command, timeoutMs }),
  execViaSftp: (sftpSessionId, command, timeoutMs) => gateway().plugins.execViaSftp({ sftpSessionId, command, timeoutMs }),
  panes: () => useAppStore.getState().panes,
  logError: (message, error) => console.error(message, error),
});

export const setPluginNotifyCallback = (callback: PluginNotifyCallback | null) => pluginRuntime.setNotifyCallback(callback);
export const loadInstalledPlugins = (plugins: readonly InstalledPluginInfo[]) => pluginRuntime.loadInstalledPlugins(plugins);
