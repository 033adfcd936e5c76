// The page's key-value storage and window events, reached through one seam so that pure modules can be tested
// with an in-memory store.

export interface PageStorage {
  getItem(key: string): string | null;
  setItem(key: string, value: string): void;
  removeItem?(key: string): void;
}

export interface PageHost {
  /** Null when the page has no storage (reads then fall back to defaults, writes are dropped). */
  storage: PageStorage | null;
  /** Dispatches a window event with the given name. */
  notify(eventName: string): void;
}

interface EventTargetLike {
  dispatchEvent?: (event: unknown) => boolean;
  localStorage?: PageStorage;
  Event?: new (name: string) => unknown;
}

/** The running page's local storage and window events, where they exist. */
export function browserPageHost(): PageHost {
  const g = globalThis as unknown as EventTargetLike;
  let storage: PageStorage | null = null;
  try {
    storage = g.localStorage ?? null;
  } catch {
    storage = null; // storage access can throw when the page forbids it
  }
  return {
    storage,
    notify(eventName) {
      if (typeof g.dispatchEvent === "function" && typeof g.Event === "function") g.dispatchEvent(new g.Event(eventName));
    },
  };
}

/** An in-memory host for tests and for pages without storage. */
export function memoryPageHost(initial: Record<string, string> = {}): PageHost & { values: Map<string, string>; events: string[] } {
  const values = new Map(Object.entries(initial));
  const events: string[] = [];
  return {
    values,
    events,
    storage: {
      getItem: (key) => values.get(key) ?? null,
      setItem: (key, value) => void values.set(key, value),
      removeItem: (key) => void values.delete(key),
    },
    notify: (eventName) => void events.push(eventName),
  };
}
