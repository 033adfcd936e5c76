// The plugin event bus shared by plugins and the interface: panes announce what the user does ("sftp:
// directory_listed", "terminal:directory_changed"), plugin UI calls travel to the plugin components
// ("plugin:action-panel", …) and those components send the user's actions back ("sidebar:add", …).
// Handlers run in the order first added; one that throws or rejects is logged and the others still run.

export type BusHandler = (...args: unknown[]) => unknown;

export interface EventBus {
  /** Adds the handler (once per event however often it is added); returns its removal. */
  on(event: string, handler: BusHandler): () => void;
  off(event: string, handler: BusHandler): void;
  /** Calls every handler in the order first added; does not wait for returned promises. */
  emit(event: string, ...args: unknown[]): void;
}

type ErrorLog = (message: string, error: unknown) => void;

const consoleLog: ErrorLog = (message, error) => console.error(message, error);

export function createEventBus(logError: ErrorLog = consoleLog): EventBus {
  const handlers = new Map<string, Set<BusHandler>>();
  const report = (event: string, error: unknown) => logError(`[plugin:${event}] handler error:`, error);

  const off = (event: string, handler: BusHandler) => {
    const set = handlers.get(event);
    if (!set) return;
    set.delete(handler);
    if (set.size === 0) handlers.delete(event);
  };

  return {
    on(event, handler) {
      let set = handlers.get(event);
      if (!set) handlers.set(event, (set = new Set()));
      set.add(handler);
      return () => off(event, handler);
    },
    off,
    emit(event, ...args) {
      const set = handlers.get(event);
      if (!set) return;
      // A copy: a handler may add or remove handlers while the event is delivered.
      for (const handler of [...set]) {
        // One failing handler (a thrown error or a rejected promise) must not keep the others from the event.
        try {
          const result = handler(...args);
          if (result && typeof (result as PromiseLike<unknown>).then === "function") {
            Promise.resolve(result).catch((error) => report(event, error));
          }
        } catch (error) {
          report(event, error);
        }
      }
    },
  };
}

/** The page's one bus. */
export const pluginEvents: EventBus = createEventBus();

// The names the program emits or listens to.
export const BUS_PLUGIN_RESCAN = "app:plugin-rescan";
export const BUS_SIDEBAR_ADD = "sidebar:add";
export const BUS_SIDEBAR_CHECK = "sidebar:check";
export const BUS_SIDEBAR_DELETE = "sidebar:delete";
export const BUS_ACTION_PANEL = "plugin:action-panel";
export const BUS_SIDEBAR_REGISTER = "plugin:sidebar-register";
export const BUS_SIDEBAR_CLEAR_ALL = "plugin:sidebar-clear-all";
export const BUS_TERMINAL_DIRECTORY_CHANGED = "terminal:directory_changed";
