// Announces every write or removal of a synced key made through the page storage's own methods, so the
// account upload can follow. Installed once by the entry before anything reads or writes preferences.

import { isSyncedKey, PREF_CHANGED_EVENT } from "../../lib/account/syncedKeys";

const INSTALLED = Symbol.for("tesmoro.prefChangeTracking");

function announce(key: string): void {
  if (!isSyncedKey(key)) return;
  try {
    window.dispatchEvent(new CustomEvent(PREF_CHANGED_EVENT, { detail: { key } }));
  } catch {
    // a page that cannot dispatch simply syncs at the next change it can announce
  }
}

/**
 * Wraps the storage's setItem and removeItem (once per page; later calls do nothing). A write that throws
 * (storage full) announces nothing; `clear`, property assignment and other windows' writes are not noticed.
 */
export function installPrefChangeTracking(): void {
  let storage: Storage;
  try {
    storage = window.localStorage;
  } catch {
    return;
  }
  if (!storage) return;
  const marked = storage as unknown as Record<symbol, boolean>;
  if (marked[INSTALLED]) return;
  // The storage's own methods are looked up at each call, so a later replacement of them still takes effect.
  const own = () => Object.getPrototypeOf(storage) as Storage;
  Object.defineProperty(storage, "setItem", {
    configurable: true,
    value: (key: string, value: string) => {
      own().setItem.call(storage, key, value);
      announce(String(key));
    },
  });
  Object.defineProperty(storage, "removeItem", {
    configurable: true,
    value: (key: string) => {
      own().removeItem.call(storage, key);
      announce(String(key));
    },
  });
  Object.defineProperty(storage, INSTALLED, { value: true });
}
