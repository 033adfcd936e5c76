// A peer a test file starts before its tests and closes after them, read through a stand-in as the peer itself.
// `helpers` answer first; anything else is the started peer's (its methods bound to it).

import { after, before } from "node:test";

export function usePerFile(label, start, helpers = {}) {
  let peer = null;
  before(async () => {
    peer = await start();
  });
  after(async () => {
    await peer?.close();
  });
  return new Proxy(helpers, {
    get(target, key) {
      if (Object.hasOwn(target, key)) return target[key];
      if (!peer) throw new Error(`the ${label} is not started yet (reading ${String(key)})`);
      const value = peer[key];
      return typeof value === "function" ? value.bind(peer) : value;
    },
  });
}
