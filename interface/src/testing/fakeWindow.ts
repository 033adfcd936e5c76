// A window for pure-Node tests of modules that use page storage and window events: Map-backed local and
// session storage and an event target, installed as the global `window`.

class MemoryStorage {
  private values = new Map<string, string>();
  get length() {
    return this.values.size;
  }
  key(i: number) {
    return [...this.values.keys()][i] ?? null;
  }
  getItem(key: string) {
    return this.values.get(key) ?? null;
  }
  setItem(key: string, value: string) {
    this.values.set(key, String(value));
  }
  removeItem(key: string) {
    this.values.delete(key);
  }
  clear() {
    this.values.clear();
  }
}

export interface FakeWindow extends EventTarget {
  localStorage: Storage;
  sessionStorage: Storage;
  location: { reload: () => void };
  api?: unknown;
}

export function installFakeWindow(): FakeWindow {
  if (typeof globalThis.CustomEvent !== "function") {
    class NodeCustomEvent<T> extends Event {
      detail: T;
      constructor(type: string, init?: CustomEventInit<T>) {
        super(type, init);
        this.detail = init?.detail as T;
      }
    }
    (globalThis as { CustomEvent: unknown }).CustomEvent = NodeCustomEvent;
  }
  const target = new EventTarget() as FakeWindow;
  target.localStorage = new MemoryStorage() as unknown as Storage;
  target.sessionStorage = new MemoryStorage() as unknown as Storage;
  target.location = { reload: () => {} };
  (globalThis as { window?: unknown }).window = target;
  return target;
}
