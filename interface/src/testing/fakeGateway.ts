// A recording stand-in for `window.api` in unit tests: every call is logged, and answers come from handlers
// the test sets (a handler may return a promise the test resolves later).

import type { TesmoroApi } from "../types/api";

export type Call = [string, ...unknown[]];

export function installFakeGateway(handlers: Record<string, (...args: unknown[]) => unknown> = {}) {
  const calls: Call[] = [];
  const method = (name: string) => (...args: unknown[]) => {
    calls.push([name, ...args]);
    const handler = handlers[name];
    return handler ? handler(...args) : Promise.resolve(null);
  };
  const namespace = (ns: string, names: string[]) =>
    Object.fromEntries(names.map((n) => [n, method(`${ns}.${n}`)]));
  const api = {
    hosts: namespace("hosts", ["load", "save"]),
    creds: namespace("creds", ["get", "set"]),
    ssh: namespace("ssh", ["connect", "disconnect", "removeListeners"]),
    sftp: namespace("sftp", ["connect", "disconnect", "readFile", "readFileBase64", "writeFile"]),
    util: namespace("util", ["localUsername"]),
  } as unknown as TesmoroApi;
  (globalThis as { window?: unknown }).window = { api };
  return { calls, handlers, names: () => calls.map((c) => c[0]) };
}
